#include <TovelAnalyticsKit/TovelAPISQLiteAdaptor.h>

#include <sqlite3.h>
#include <strings.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <string_view>
#include <utility>

#include <platform/foundation/file_io.h>
#include <platform/foundation/filesystem.h>
#include <platform/foundation/json.h>
#include <platform/foundation/log.h>

#include <TovelAnalyticsKit/TovelAPIBaseModel.h>
#include <TovelAnalyticsKit/TovelAPIExtensions.h>

namespace {

constexpr char kDefaultFileName[] = "tovelgameseventsdk.db";
constexpr char kDBQueueLabel[] = "com.tovelgames.dbqueue";
constexpr char kDBCallbackQueueLabel[] = "com.tovelgames.dbcallbackqueue";

constexpr char kCreateTable[] =
    "create table if not exists TovelDB (ID integer primary key autoincrement,DATA blob not null,CLASS_NAME text "
    "not null);";
constexpr char kJournalModeWAL[] = "pragma journal_mode=WAL";
constexpr char kSynchronousFull[] = "pragma synchronous=FULL";
constexpr char kBeginTransaction[] = "begin exclusive transaction";
constexpr char kInsert[] = "insert into TovelDB values (?, ?, ?)";
constexpr char kRollback[] = "rollback transaction";
constexpr char kCommit[] = "commit transaction";
constexpr char kUpdate[] = "update TovelDB set DATA = ? where ID = ?";
constexpr char kSelectAll[] = "select * from TovelDB";

// A short lock held by another connection to the file (another process of
// the app, a tool) is waited out instead of failing the statement.
constexpr int kBusyTimeoutMilliseconds = 5000;

// Every successful opening gets its own number, so that a row id can be told
// apart from an id of an earlier file with the same name.
std::atomic<std::uint64_t> gNextFileNumber{1};

// A prepared statement, finalized when it goes.
class Statement {
 public:
  Statement(sqlite3* database, const char* sql) {
    if (database && sqlite3_prepare_v2(database, sql, -1, &statement_, nullptr) != SQLITE_OK) {
      sqlite3_finalize(statement_);
      statement_ = nullptr;
    }
  }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return statement_ != nullptr; }
  sqlite3_stmt* get() const { return statement_; }

  bool bindBlob(int index, const std::string& bytes) {
    return sqlite3_bind_blob(statement_, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT) ==
           SQLITE_OK;
  }
  bool bindText(int index, const std::string& text) {
    return sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) ==
           SQLITE_OK;
  }
  // Runs a statement that yields no rows.
  bool run() { return sqlite3_step(statement_) == SQLITE_DONE; }

 private:
  sqlite3_stmt* statement_ = nullptr;
};

// The stored form of an object: its dictionary with the class-name tag as
// compact JSON, or nothing when JSON cannot hold it.
std::optional<std::string> JSONBytesOf(const TovelAPIPersistanceObject& object) {
  try {
    // The writer checks that JSON can hold the value, and answers nothing
    // when it cannot.
    return platform::JSONDataWithObject(platform::Value(object.dictionaryByAddingClassInfo()),
                                        platform::JSONWriting::Compact);
  } catch (...) {
    return std::nullopt;
  }
}

struct Columns {
  int ID = -1;
  int DATA = -1;
  int CLASS_NAME = -1;
  bool complete() const { return ID >= 0 && DATA >= 0 && CLASS_NAME >= 0; }
};

Columns FindColumns(sqlite3_stmt* statement) {
  Columns columns;
  for (int i = 0; i < sqlite3_column_count(statement); ++i) {
    const char* name = sqlite3_column_name(statement, i);
    if (!name) continue;
    // Identifiers in SQL are case-insensitive.
    if (strcasecmp(name, "ID") == 0) columns.ID = i;
    else if (strcasecmp(name, "DATA") == 0) columns.DATA = i;
    else if (strcasecmp(name, "CLASS_NAME") == 0) columns.CLASS_NAME = i;
  }
  return columns;
}

// The object of the current row, or null when the row cannot be rebuilt: its
// DATA is no JSON object, its class is unknown or stores nothing, or its
// values do not fit the class.
// With idOnly, an object that could be rebuilt is answered as a plain object
// of its class that carries the row id alone (enough to delete the row).
std::shared_ptr<TovelAPIPersistanceObject> RebuildRow(sqlite3_stmt* row, const Columns& columns,
                                                      std::uint64_t fileNumber, bool idOnly = false) {
  try {
    if (sqlite3_column_type(row, columns.CLASS_NAME) == SQLITE_NULL) return nullptr;
    if (sqlite3_column_type(row, columns.DATA) == SQLITE_NULL) return nullptr;
    const std::int64_t rowId = sqlite3_column_int64(row, columns.ID);
    const auto* classText = reinterpret_cast<const char*>(sqlite3_column_text(row, columns.CLASS_NAME));
    const std::string className(classText ? classText : "",
                                static_cast<std::size_t>(sqlite3_column_bytes(row, columns.CLASS_NAME)));
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(row, columns.DATA));
    const std::string_view data(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(row, columns.DATA)));

    std::optional<platform::Value> parsed = platform::JSONObjectWithData(data);
    const platform::Dictionary* dictionary = parsed ? parsed->asDictionary() : nullptr;
    if (!dictionary) return nullptr;

    const TovelAPIModelClass* modelClass = TovelAPIModelClass::named(className);
    if (!modelClass) return nullptr;
    // The kind is checked before the values go in, so that a row of a class
    // that stores nothing is not converted at all. Together the two steps are
    // the class's initWithDictionary.
    std::shared_ptr<TovelAPIBaseModel> model = modelClass->newObject();
    auto object = std::dynamic_pointer_cast<TovelAPIPersistanceObject>(model);
    if (!object || !model->updateWithDictionary(dictionary)) return nullptr;
    if (idOnly) object = std::dynamic_pointer_cast<TovelAPIPersistanceObject>(modelClass->newObject());
    object->setObjectId(rowId);
    object->setObjectIdFile(fileNumber);
    return object;
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

std::shared_ptr<TovelAPISQLiteAdaptor> TovelAPISQLiteAdaptor::create() { return create(std::nullopt); }

std::shared_ptr<TovelAPISQLiteAdaptor> TovelAPISQLiteAdaptor::create(const std::optional<std::string>& fileName) {
  return std::make_shared<TovelAPISQLiteAdaptor>(CreateKey{}, fileName);
}

TovelAPISQLiteAdaptor::TovelAPISQLiteAdaptor(CreateKey, const std::optional<std::string>& fileName)
    : queue_(std::make_unique<platform::DispatchQueue>(kDBQueueLabel)),
      callbackQueue_(std::make_unique<platform::DispatchQueue>(kDBCallbackQueueLabel)) {
  queue_->sync([&] { openDatabase(fileName); });
}

TovelAPISQLiteAdaptor::~TovelAPISQLiteAdaptor() {
  // The store's own tasks hold it, so none is left by now; tasks handed to
  // the queues directly still run before the connection closes (unless this
  // runs on the db queue itself, which then finishes them on its own).
  queue_.reset();
  callbackQueue_.reset();
  if (database_) sqlite3_close_v2(database_);
}

// ---- the file ------------------------------------------------------------------

void TovelAPISQLiteAdaptor::createDatabaseAtPath(const std::optional<std::string>& path) {
  // On the db queue, so that work handed over before runs on the file it was
  // meant for, and nothing runs while the connection is replaced.
  startGeneration();
  queue_->sync([&] { openDatabase(path); });
}

void TovelAPISQLiteAdaptor::dropDatabase() {
  startGeneration();
  queue_->sync([&] {
    closeDatabase();
    // A file that cannot be deleted stays; nothing to report. The log and its
    // index go with it: a new file of the same name must never replay an old
    // log.
    const std::string path = databasePath();
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) ::unlink((path + suffix).c_str());
  });
}

void TovelAPISQLiteAdaptor::openDatabase(const std::optional<std::string>& fileName) {
  const std::string name = TovelAPIExtensions::isEmpty(platform::Value(fileName)) ? kDefaultFileName : *fileName;
  const std::vector<std::string> documents = platform::SearchPathForDirectoriesInDomains(
      platform::SearchPathDirectory::Document, platform::SearchPathDomain::User, true);
  closeDatabase();
  if (documents.empty()) return;
  const std::string path = platform::AppendPathComponent(documents.front(), name);
  setDatabasePath(path);

  const int failure = connect(path);
  if (failure == SQLITE_NOTADB || failure == SQLITE_CORRUPT) {
    replaceDamagedFile(sqlite3_errstr(failure));
  } else if (failure == SQLITE_OK) {
    currentFile_ = gNextFileNumber.fetch_add(1);
  }
}

int TovelAPISQLiteAdaptor::connect(const std::string& path) {
  // Made here, not by SQLite (which would make it 0644), so that it is the
  // user's alone; its log and index take its mode. SQLite still opens a
  // file this cannot make or change.
  platform::CreatePrivateFile(path);
  sqlite3* database = nullptr;
  if (sqlite3_open_v2(path.c_str(), &database, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    const int failure = database ? sqlite3_errcode(database) : SQLITE_NOMEM;
    sqlite3_close_v2(database);  // a failed opening still hands out a handle
    return failure;
  }
  sqlite3_busy_timeout(database, kBusyTimeoutMilliseconds);
  database_ = database;
  installStatementObserver();
  // A file that is not a database fails here, before anything was written to
  // it. Write-ahead logging makes each commit one append and one sync of the
  // log, so saves and deletes do not pile up behind each other on the db
  // queue; with synchronous=FULL a commit that returned survives a power loss
  // too. A file of an earlier version, with a rollback journal, is converted
  // here: the mode lives in the file, its table and rows stay as they are.
  for (const char* sql : {kJournalModeWAL, kSynchronousFull, kCreateTable}) {
    if (!executeStatement(sql)) {
      const int failure = sqlite3_errcode(database_);
      closeDatabase();
      return failure == SQLITE_OK ? SQLITE_ERROR : failure;
    }
  }
  return SQLITE_OK;
}

void TovelAPISQLiteAdaptor::replaceDamagedFile(const std::string& reason) {
  const std::string path = databasePath();
  closeDatabase();
  std::string failure;
  const std::string kept = platform::MoveFileAside(path, &failure);
  if (kept.empty()) {
    // Left where it is: a new file cannot be made in its place, and the
    // reports of this launch are kept in memory only.
    platform::Log("TovelAPISQLiteAdaptor: the request file " + path + " is damaged (" + reason +
                  ") and cannot be moved aside (" + failure + "); reports are kept in memory only");
    return;
  }
  // The log belongs to the kept file; a new file of this name must never
  // replay it. The index is rebuilt from the log by whoever opens it.
  ::rename((path + "-wal").c_str(), (kept + "-wal").c_str());
  ::unlink((path + "-shm").c_str());
  const int opened = connect(path);
  if (opened != SQLITE_OK) {
    platform::Log("TovelAPISQLiteAdaptor: the request file " + path + " is damaged (" + reason + "); kept it as " +
                  kept + ", but a new file cannot be made (" + sqlite3_errstr(opened) +
                  "); reports are kept in memory only");
    return;
  }
  currentFile_ = gNextFileNumber.fetch_add(1);
  const std::size_t restored = restoreReadableRows(kept);
  platform::Log("TovelAPISQLiteAdaptor: the request file " + path + " is damaged (" + reason + "); kept it as " +
                kept + " and made a new one, restoring " + std::to_string(restored) + " of its rows");
}

std::size_t TovelAPISQLiteAdaptor::restoreReadableRows(const std::string& kept) {
  sqlite3* old = nullptr;
  if (sqlite3_open_v2(kept.c_str(), &old, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close_v2(old);
    return 0;
  }
  // Reads rows from one end until the first one that cannot be read. SQLite
  // answers a damaged page with an error rather than with made-up rows, and
  // each row is checked again when it is rebuilt, so what comes back is safe
  // to keep; a row that stops the read stays in the kept file.
  std::map<std::int64_t, std::pair<std::string, std::string>> rows;
  const auto readFrom = [&](const char* sql) {
    Statement select(old, sql);
    if (!select.ok()) return;
    while (sqlite3_step(select.get()) == SQLITE_ROW) {
      if (sqlite3_column_type(select.get(), 1) == SQLITE_NULL || sqlite3_column_type(select.get(), 2) == SQLITE_NULL)
        continue;
      const auto* data = static_cast<const char*>(sqlite3_column_blob(select.get(), 1));
      const auto* className = reinterpret_cast<const char*>(sqlite3_column_text(select.get(), 2));
      rows.try_emplace(sqlite3_column_int64(select.get(), 0),
                       std::string(data ? data : "", static_cast<std::size_t>(sqlite3_column_bytes(select.get(), 1))),
                       std::string(className ? className : "",
                                   static_cast<std::size_t>(sqlite3_column_bytes(select.get(), 2))));
    }
  };
  // From both ends, so that one damaged page in the middle costs only the
  // rows on it.
  readFrom("select ID, DATA, CLASS_NAME from TovelDB order by ID");
  readFrom("select ID, DATA, CLASS_NAME from TovelDB order by ID desc");
  sqlite3_close_v2(old);
  if (rows.empty() || !executeStatement(kBeginTransaction)) return 0;
  std::size_t restored = 0;
  for (const auto& [id, row] : rows) {
    // Under their old ids, in their old order.
    Statement insert(database_, kInsert);
    if (insert.ok() && sqlite3_bind_int64(insert.get(), 1, id) == SQLITE_OK && insert.bindBlob(2, row.first) &&
        insert.bindText(3, row.second) && insert.run()) {
      ++restored;
    }
  }
  if (!executeStatement(kCommit)) {
    if (sqlite3_get_autocommit(database_) == 0) executeStatement(kRollback);
    return 0;
  }
  return restored;
}

void TovelAPISQLiteAdaptor::closeDatabase() {
  if (database_) sqlite3_close_v2(database_);
  database_ = nullptr;
  currentFile_ = 0;
}

std::string TovelAPISQLiteAdaptor::databasePath() const {
  std::lock_guard lock(pathMutex_);
  return databasePath_;
}

void TovelAPISQLiteAdaptor::setDatabasePath(const std::string& databasePath) {
  std::lock_guard lock(pathMutex_);
  databasePath_ = databasePath;
}

bool TovelAPISQLiteAdaptor::executeStatement(const char* sql) {
  return database_ && sqlite3_exec(database_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

std::optional<std::int64_t> TovelAPISQLiteAdaptor::rowIdOf(const TovelAPIPersistanceObject& object) const {
  if (currentFile_ == 0) return std::nullopt;
  const std::optional<std::int64_t> rowId = object.objectId();
  if (!rowId) return std::nullopt;
  const std::uint64_t file = object.objectIdFile();
  if (file != 0 && file != currentFile_) return std::nullopt;
  return rowId;
}

// ---- asynchronous operations ------------------------------------------------------

void TovelAPISQLiteAdaptor::dispatchAsyncInQueue(Task task) {
  if (!task) return;
  queue_->async([self = shared_from_this(), task = std::move(task)]() mutable {
    task();
    task = nullptr;  // what the task holds goes before the store may
  });
}

void TovelAPISQLiteAdaptor::dispatchAsyncInCallbackQueue(Task task) {
  if (!task) return;
  callbackQueue_->async([self = shared_from_this(), task = std::move(task)]() mutable {
    task();
    task = nullptr;
  });
}

void TovelAPISQLiteAdaptor::saveObject(std::shared_ptr<TovelAPIPersistanceObject> object) {
  if (!object) return;
  // Saves handed over while one is waiting on the db queue join it, and are
  // committed together: a burst of reports costs a sync or two rather than
  // one each, and so never piles up unsaved behind the disk. They may be
  // committed earlier than their turn, with the rows of answered requests,
  // but never ahead of a fetch or a change of file handed over before them.
  std::uint64_t generation = 0;
  bool schedule = false;
  {
    std::lock_guard lock(pendingMutex_);
    generation = generation_;
    pendingSaves_.emplace_back(generation, std::move(object));
    if (!saveFlushScheduled_) schedule = saveFlushScheduled_ = true;
  }
  if (schedule) {
    dispatchAsyncInQueue([this, generation] {
      {
        std::lock_guard lock(pendingMutex_);
        if (generation_ == generation) saveFlushScheduled_ = false;
      }
      commitPending(generation);
    });
  }
}

std::uint64_t TovelAPISQLiteAdaptor::currentGeneration() {
  std::lock_guard lock(pendingMutex_);
  return generation_;
}

void TovelAPISQLiteAdaptor::startGeneration() {
  std::lock_guard lock(pendingMutex_);
  // The save flush scheduled before stays for the saves before.
  saveFlushScheduled_ = false;
  ++generation_;
}

void TovelAPISQLiteAdaptor::updateObject(std::shared_ptr<TovelAPIPersistanceObject> object) {
  if (!object) return;
  dispatchAsyncInQueue([this, object = std::move(object)] { syncUpdateObject(object); });
}

void TovelAPISQLiteAdaptor::deleteObject(std::shared_ptr<TovelAPIPersistanceObject> object) {
  if (!object) return;
  deleteObjectsInArray({std::move(object)});
}

void TovelAPISQLiteAdaptor::deleteObjectsInArray(TovelAPIPersistanceObjectList objects) {
  // Objects that are discarded (answered requests) are never saved from now
  // on, so their rows may go before the saves handed over earlier: they are
  // gathered and deleted together, ahead of the next save. The rest keep
  // their place behind the saves before them.
  TovelAPIPersistanceObjectList ordered;
  std::uint64_t generation = 0;
  bool schedule = false;
  {
    std::lock_guard lock(pendingMutex_);
    generation = generation_;
    for (auto& object : objects) {
      if (object && object->isDiscarded()) {
        pendingDeletes_.push_back(std::move(object));
      } else {
        ordered.push_back(std::move(object));
      }
    }
    if (!pendingDeletes_.empty() && !deleteFlushScheduled_) schedule = deleteFlushScheduled_ = true;
  }
  if (schedule) dispatchAsyncInQueue([this, generation] { commitPending(generation); });
  if (!ordered.empty()) {
    dispatchAsyncInQueue([this, ordered = std::move(ordered)] { syncDeleteObjectsInArray(ordered); });
  }
}

void TovelAPISQLiteAdaptor::deleteObjectAndWait(std::shared_ptr<TovelAPIPersistanceObject> object) {
  if (!object) return;
  deleteObjectsInArray({std::move(object)});
  // Whatever runs first on the db queue deletes the gathered rows, in the
  // commit of the saves waiting; this only waits for that.
  queue_->sync([this, generation = currentGeneration()] { commitPending(generation); });
}

void TovelAPISQLiteAdaptor::fetchObjectsWithCompletionBlock(FetchCompletion completion) {
  if (!completion) return;
  startGeneration();
  dispatchAsyncInQueue([this, completion = std::move(completion)]() mutable {
    TovelAPIPersistedObjects objects = readAllObjects();
    dispatchAsyncInCallbackQueue(
        [completion = std::move(completion), objects = std::move(objects)] { completion(objects); });
  });
}

void TovelAPISQLiteAdaptor::fetchObjectsWithLimit(std::size_t limit, LimitedFetchCompletion completion) {
  if (!completion) return;
  startGeneration();
  dispatchAsyncInQueue([this, limit, completion = std::move(completion)]() mutable {
    TovelAPIPersistanceObjectList beyond;
    TovelAPIPersistedObjects objects = readAllObjects(limit, &beyond);
    if (!objects) beyond.clear();
    dispatchAsyncInCallbackQueue([completion = std::move(completion), objects = std::move(objects),
                                  beyond = std::move(beyond)] { completion(objects, beyond); });
  });
}

// ---- statements ---------------------------------------------------------------------

bool TovelAPISQLiteAdaptor::syncSaveObject(const std::shared_ptr<TovelAPIPersistanceObject>& object) {
  bool saved = false;
  queue_->sync([&] {
    // Saves handed over wait for their own turn; the rows of answered
    // requests go in this commit.
    saved = commitPending(std::nullopt, object);
  });
  return saved;
}

bool TovelAPISQLiteAdaptor::commitPending(std::optional<std::uint64_t> generation,
                                          const std::shared_ptr<TovelAPIPersistanceObject>& extra) {
  TovelAPIPersistanceObjectList deletes, saves;
  {
    std::lock_guard lock(pendingMutex_);
    deletes.swap(pendingDeletes_);
    deleteFlushScheduled_ = false;
    // Oldest first: the saves of one generation follow each other.
    auto past = pendingSaves_.begin();
    while (generation && past != pendingSaves_.end() && past->first <= *generation) {
      saves.push_back(std::move((past++)->second));
    }
    pendingSaves_.erase(pendingSaves_.begin(), past);
  }
  // An object whose save has not run holds no id and will not be saved.
  std::erase_if(deletes, [this](const auto& object) { return !rowIdOf(*object); });
  std::vector<PendingRow> rows;
  const auto take = [&rows](const std::shared_ptr<TovelAPIPersistanceObject>& object) {
    if (!object || object->objectId() || object->isDiscarded()) return false;
    std::optional<std::string> json = JSONBytesOf(*object);
    if (json) rows.emplace_back(object, std::move(*json));
    return json.has_value();
  };
  for (const auto& object : saves) take(object);
  const bool withExtra = take(extra);
  if (rows.empty() && deletes.empty()) return false;
  if (writeInOneTransaction(deletes, rows)) return withExtra;
  // Done again in parts, so that one refused statement costs only itself.
  if (!deletes.empty()) deleteRows(deletes);
  if (rows.size() == 1 && deletes.empty()) return false;
  bool extraSaved = false;
  for (const auto& row : rows) {
    const bool saved = writeInOneTransaction({}, {row});
    if (withExtra && row.first == extra) extraSaved = saved;
  }
  return extraSaved;
}

bool TovelAPISQLiteAdaptor::writeInOneTransaction(const TovelAPIPersistanceObjectList& deletes,
                                                  const std::vector<PendingRow>& rows) {
  if ((rows.empty() && deletes.empty()) || !executeStatement(kBeginTransaction)) return false;
  std::vector<std::int64_t> rowIds;
  // A row that is gone already is no failure here.
  bool written = deletes.empty() || deleteRows(deletes) >= 0;
  if (written) {
    Statement insert(database_, kInsert);
    for (const auto& [object, json] : rows) {
      written = insert.ok() && sqlite3_reset(insert.get()) == SQLITE_OK &&
                sqlite3_bind_null(insert.get(), 1) == SQLITE_OK && insert.bindBlob(2, json) &&
                insert.bindText(3, object->persistedClassName()) && insert.run();
      if (!written) break;
      rowIds.push_back(sqlite3_last_insert_rowid(database_));
    }
  }
  if (!written) {
    executeStatement(kRollback);
    return false;
  }
  if (!executeStatement(kCommit)) {
    // A commit that failed may leave the transaction open; it would make
    // every later "begin" fail, so it is ended here.
    if (database_ && sqlite3_get_autocommit(database_) == 0) executeStatement(kRollback);
    return false;
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    rows[i].first->setObjectId(rowIds[i]);
    rows[i].first->setObjectIdFile(currentFile_);
  }
  return true;
}

bool TovelAPISQLiteAdaptor::syncUpdateObject(const std::shared_ptr<TovelAPIPersistanceObject>& object) {
  bool updated = false;
  queue_->sync([&] {
    if (!object) return;
    const std::optional<std::int64_t> rowId = rowIdOf(*object);
    if (!rowId) return;
    const std::optional<std::string> json = JSONBytesOf(*object);
    if (!json) return;
    Statement update(database_, kUpdate);
    updated = update.ok() && update.bindBlob(1, *json) &&
              sqlite3_bind_int64(update.get(), 2, *rowId) == SQLITE_OK && update.run();
  });
  return updated;
}

bool TovelAPISQLiteAdaptor::syncDeleteObjectsInArray(const TovelAPIPersistanceObjectList& objects) {
  bool deleted = false;
  queue_->sync([&] { deleted = deleteRows(objects) == static_cast<std::int64_t>(objects.size()); });
  return deleted;
}

std::int64_t TovelAPISQLiteAdaptor::deleteRows(const TovelAPIPersistanceObjectList& objects) {
  std::string ids;
  for (const auto& object : objects) {
    const std::optional<std::int64_t> rowId = object ? rowIdOf(*object) : std::nullopt;
    if (!rowId) continue;
    if (!ids.empty()) ids += ", ";
    ids += std::to_string(*rowId);
  }
  if (ids.empty()) return -1;
  // Only decimal row ids go into the text.
  const std::string sql = "delete from TovelDB where ID in (" + ids + ")";
  return executeStatement(sql.c_str()) ? sqlite3_changes64(database_) : -1;
}

TovelAPIPersistedObjects TovelAPISQLiteAdaptor::readAllObjects(std::size_t limit,
                                                               TovelAPIPersistanceObjectList* beyond) {
  int failure = SQLITE_OK;
  TovelAPIPersistedObjects objects = readAllObjectsOnce(limit, beyond, failure);
  if (failure == SQLITE_CORRUPT || failure == SQLITE_NOTADB) {
    // A damaged page that the opening did not touch: the file is replaced
    // as at the opening, and the new one read.
    if (beyond) beyond->clear();
    replaceDamagedFile(sqlite3_errstr(failure));
    objects = readAllObjectsOnce(limit, beyond, failure);
  }
  return objects;
}

TovelAPIPersistedObjects TovelAPISQLiteAdaptor::readAllObjectsOnce(std::size_t limit,
                                                                   TovelAPIPersistanceObjectList* beyond,
                                                                   int& failure) {
  Statement select(database_, kSelectAll);
  if (!select.ok()) {
    failure = database_ ? sqlite3_errcode(database_) : SQLITE_MISUSE;
    return std::nullopt;
  }
  const Columns columns = FindColumns(select.get());
  TovelAPIPersistanceObjectList objects;
  for (;;) {
    const int step = sqlite3_step(select.get());
    if (step == SQLITE_DONE) break;
    // A read that breaks off part way is a read that failed.
    if (step != SQLITE_ROW) {
      failure = step & 0xff;
      return std::nullopt;
    }
    if (!columns.complete()) continue;
    // Rows that cannot be rebuilt stay in the file, untouched.
    const bool past = beyond && objects.size() >= limit;
    auto object = RebuildRow(select.get(), columns, currentFile_, past);
    if (!object) continue;
    (past ? *beyond : objects).push_back(std::move(object));
  }
  return objects;
}

// ---- statement observer -----------------------------------------------------------------

void TovelAPISQLiteAdaptor::installStatementObserver() {
  if (!database_) return;
  if (statementObserver_) {
    sqlite3_trace_v2(database_, SQLITE_TRACE_STMT, &TovelAPISQLiteAdaptor::TraceStatement, this);
  } else {
    sqlite3_trace_v2(database_, 0, nullptr, nullptr);
  }
}

int TovelAPISQLiteAdaptor::TraceStatement(unsigned type, void* context, void*, void* text) {
  auto* store = static_cast<TovelAPISQLiteAdaptor*>(context);
  if (type == SQLITE_TRACE_STMT && text && store->statementObserver_) {
    store->statementObserver_(static_cast<const char*>(text));
  }
  return 0;
}
