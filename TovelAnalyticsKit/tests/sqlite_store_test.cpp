// The SQLite request store over real files in the process's Documents folder:
// the file and its table, the rows that saves, updates and deletes leave,
// fetches and the rows they pass over, deleting and re-making the file with
// work still pending, damaged and unwritable files, and the end of a process
// with saves still queued.
#include <fcntl.h>
#include <linux/capability.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <platform/foundation/filesystem.h>
#include <platform/foundation/json.h>
#include <platform/foundation/log.h>
#include <test_support/log_observer.h>

#include <TovelAnalyticsKit/TovelAPISQLiteAdaptor.h>

#include "sqlite_adaptor_test_peer.h"
#include "test_support.h"

using platform::Dictionary;
using platform::Value;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using test_support::ExecuteOnFile;
using test_support::InsertRow;
using test_support::Row;
using test_support::RowIds;
using test_support::Rows;

namespace {

constexpr char kCreateTable[] =
    "create table if not exists TovelDB (ID integer primary key autoincrement,DATA blob not null,CLASS_NAME text "
    "not null);";

std::string Documents() {
  return platform::SearchPathForDirectoriesInDomains(platform::SearchPathDirectory::Document,
                                                     platform::SearchPathDomain::User, true)[0];
}

using test_support::DocumentsFile;

// A file name of the running test's own, so tests that share a process never
// share a file.
std::string TestFileName(const std::string& suffix = "") {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name() + suffix + ".db";
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  return name;
}

std::shared_ptr<TovelAPIRequest> Request(const std::string& path, Dictionary parameters = {{"n", 1}}) {
  auto request = TovelAPIRequest::request();
  request->setBaseURL("https://analytics.example.com");
  request->setPath(path);
  request->setParameters(std::move(parameters));
  return request;
}

std::string StoredForm(const TovelAPIRequest& request) {
  return platform::JSONDataWithObject(Value(request.dictionaryByAddingClassInfo())).value();
}

// ---- reading and writing the file with a connection of the test's own ----

std::string TableStatement(const std::string& path) {
  sqlite3* db = nullptr;
  std::string sql;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* select = nullptr;
  if (sqlite3_prepare_v2(db, "select sql from sqlite_master where type = 'table' and name = 'TovelDB'", -1, &select,
                         nullptr) == SQLITE_OK &&
      sqlite3_step(select) == SQLITE_ROW) {
    sql = reinterpret_cast<const char*>(sqlite3_column_text(select, 0));
  }
  sqlite3_finalize(select);
  sqlite3_close(db);
  return sql;
}

std::string JournalMode(const std::string& path) {
  sqlite3* db = nullptr;
  std::string mode;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* pragma = nullptr;
  if (sqlite3_prepare_v2(db, "pragma journal_mode", -1, &pragma, nullptr) == SQLITE_OK &&
      sqlite3_step(pragma) == SQLITE_ROW) {
    mode = reinterpret_cast<const char*>(sqlite3_column_text(pragma, 0));
  }
  sqlite3_finalize(pragma);
  sqlite3_close(db);
  return mode;
}

// ---- the store's side ----

struct FetchResult {
  bool completed = false;
  bool onCallbackQueue = false;
  TovelAPIPersistedObjects objects;
};

FetchResult Fetch(const std::shared_ptr<TovelAPISQLiteAdaptor>& store) {
  auto done = std::make_shared<std::promise<FetchResult>>();
  auto answer = done->get_future();
  store->fetchObjectsWithCompletionBlock([done, queue = &store->callbackQueue()](const TovelAPIPersistedObjects& objects) {
    done->set_value({true, queue->isCurrent(), objects});
  });
  if (answer.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return {};
  return answer.get();
}

std::vector<std::shared_ptr<TovelAPIRequest>> FetchRequests(const std::shared_ptr<TovelAPISQLiteAdaptor>& store) {
  FetchResult result = Fetch(store);
  EXPECT_TRUE(result.completed);
  EXPECT_TRUE(result.onCallbackQueue);
  std::vector<std::shared_ptr<TovelAPIRequest>> requests;
  if (!result.objects) {
    ADD_FAILURE() << "the fetch completed with no list";
    return requests;
  }
  for (const auto& object : *result.objects) {
    auto request = std::dynamic_pointer_cast<TovelAPIRequest>(object);
    EXPECT_TRUE(request) << "a fetched object that is no request";
    if (request) requests.push_back(request);
  }
  return requests;
}

std::vector<std::int64_t> IdsOf(const std::vector<std::shared_ptr<TovelAPIRequest>>& requests) {
  std::vector<std::int64_t> ids;
  for (const auto& request : requests) ids.push_back(request->objectId().value_or(-1));
  return ids;
}

// The statements that the store runs, in order.
class StatementLog {
 public:
  explicit StatementLog(const std::shared_ptr<TovelAPISQLiteAdaptor>& store) : store_(store) {
    TovelAPISQLiteAdaptorTestPeer::setStatementObserver(*store, [this](const std::string& statement) {
      std::lock_guard lock(mutex_);
      statements_.push_back(statement);
    });
  }
  ~StatementLog() { TovelAPISQLiteAdaptorTestPeer::setStatementObserver(*store_, {}); }
  std::vector<std::string> take() {
    store_->queue().waitUntilIdle();
    std::lock_guard lock(mutex_);
    return std::exchange(statements_, {});
  }

 private:
  std::shared_ptr<TovelAPISQLiteAdaptor> store_;
  std::mutex mutex_;
  std::vector<std::string> statements_;
};

// ---- opening -------------------------------------------------------------------------------

TEST(SQLiteStoreOpening, FirstStartMakesTheTableAndASecondStartKeepsItsRows) {
  const std::string name = TestFileName();
  const std::string path = DocumentsFile(name);
  ASSERT_FALSE(platform::FileExists(path));
  {
    auto store = TovelAPISQLiteAdaptor::create(name);
    EXPECT_EQ(store->databasePath(), path);
    EXPECT_EQ(store->queue().label(), "com.tovelgames.dbqueue");
    EXPECT_EQ(store->callbackQueue().label(), "com.tovelgames.dbcallbackqueue");
    ASSERT_TRUE(platform::FileExists(path));
    EXPECT_EQ(TableStatement(path),
              "CREATE TABLE TovelDB (ID integer primary key autoincrement,DATA blob not null,CLASS_NAME text not null)");
    EXPECT_THAT(Rows(path), IsEmpty());
    EXPECT_THAT(FetchRequests(store), IsEmpty());

    EXPECT_TRUE(store->syncSaveObject(Request("/first")));
    EXPECT_TRUE(store->syncSaveObject(Request("/second")));
  }
  // The first store is gone and its connection closed; the next launch's
  // store finds the rows as they were.
  auto again = TovelAPISQLiteAdaptor::create(name);
  auto restored = FetchRequests(again);
  ASSERT_EQ(restored.size(), 2u);
  EXPECT_THAT(IdsOf(restored), ElementsAre(1, 2));
  EXPECT_EQ(restored[0]->path(), "/first");
  EXPECT_EQ(restored[1]->path(), "/second");
  EXPECT_TRUE(again->syncSaveObject(Request("/third")));
  EXPECT_THAT(RowIds(path), ElementsAre(1, 2, 3));
}

// A file of an earlier version, kept with a rollback journal, is taken over
// into write-ahead logging with its table and rows as they were; every
// connection of the store syncs each commit in full.
TEST(SQLiteStoreOpening, AFileWithARollbackJournalIsConvertedWithItsRows) {
  const std::string name = TestFileName();
  const std::string path = DocumentsFile(name);
  ExecuteOnFile(path, kCreateTable);
  ASSERT_EQ(JournalMode(path), "delete");
  const std::vector<std::string> stored = {StoredForm(*Request("/kept/1")), StoredForm(*Request("/kept/2"))};
  for (const auto& data : stored) InsertRow(path, data, "TovelAPIRequest");
  InsertRow(path, "not json", "TovelAPIRequest");
  const auto before = Rows(path);
  const std::string table = TableStatement(path);

  auto store = TovelAPISQLiteAdaptor::create(TestFileName("-other"));
  StatementLog log(store);
  store->createDatabaseAtPath(name);
  EXPECT_THAT(log.take(), ElementsAre("pragma journal_mode=WAL", "pragma synchronous=FULL", kCreateTable));
  EXPECT_EQ(JournalMode(path), "wal");
  EXPECT_EQ(TableStatement(path), table);
  const auto after = Rows(path);
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i].id, before[i].id);
    EXPECT_EQ(after[i].data, before[i].data);
    EXPECT_EQ(after[i].className, before[i].className);
  }
  EXPECT_THAT(IdsOf(FetchRequests(store)), ElementsAre(1, 2));
  auto next = Request("/next");
  EXPECT_TRUE(store->syncSaveObject(next));
  EXPECT_EQ(next->objectId(), 4);
}

TEST(SQLiteStoreOpening, EmptyNamesSelectTheDefaultFile) {
  const std::string other = TestFileName("-other");
  auto store = TovelAPISQLiteAdaptor::create(other);
  const std::vector<std::optional<std::string>> emptyNames = {std::nullopt, "", "(null)", "<null>"};
  for (const auto& name : emptyNames) {
    SCOPED_TRACE(name.value_or("nothing"));
    store->createDatabaseAtPath(name);
    EXPECT_EQ(store->databasePath(), DocumentsFile("tovelgameseventsdk.db"));
    auto request = Request("/default/" + name.value_or("nothing"));
    EXPECT_TRUE(store->syncSaveObject(request));
    bool found = false;
    for (const Row& row : Rows(DocumentsFile("tovelgameseventsdk.db"))) found |= row.data == StoredForm(*request);
    EXPECT_TRUE(found);
    // Any other name is a file of that name.
    store->createDatabaseAtPath(other);
    EXPECT_EQ(store->databasePath(), DocumentsFile(other));
  }
  // The plain creation opens the default file as well.
  EXPECT_EQ(TovelAPISQLiteAdaptor::create()->databasePath(), DocumentsFile("tovelgameseventsdk.db"));
  EXPECT_THAT(Rows(DocumentsFile(other)), IsEmpty());
}

// ---- rows ------------------------------------------------------------------------------------

TEST(SQLiteStoreRows, SavesUpdatesAndDeletesInTheOrderHandedOver) {
  const std::string name = TestFileName();
  auto store = TovelAPISQLiteAdaptor::create(name);
  auto first = Request("/one");
  auto second = Request("/two");
  first->setState(TovelAPIRequestStateInFlight);
  // Handed over at once: each later operation finds the id that the save
  // before it gave. The request changes on the db queue, where the store
  // uses it.
  store->saveObject(first);
  store->saveObject(second);
  store->dispatchAsyncInQueue([first] { first->setParameters(Dictionary{{"n", 2}, {"ts", "later"}}); });
  store->updateObject(first);
  store->deleteObject(second);
  store->queue().waitUntilIdle();

  EXPECT_EQ(first->objectId(), 1);
  EXPECT_EQ(second->objectId(), 2);
  EXPECT_NE(first->objectIdFile(), 0u);
  auto third = Request("/three");
  EXPECT_TRUE(store->syncSaveObject(third));
  EXPECT_EQ(third->objectId(), 3) << "ids are never handed out twice in one file";

  auto rows = Rows(DocumentsFile(name));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].id, 1);
  EXPECT_EQ(rows[0].className, "TovelAPIRequest");
  EXPECT_EQ(rows[0].data, StoredForm(*first)) << "the rewritten form, as compact JSON";
  EXPECT_NE(rows[0].data.find("\"__tovelgames_api_class_name\":\"TovelAPIRequest\""), std::string::npos);
  EXPECT_EQ(rows[1].id, 3);

  auto fetched = FetchRequests(store);
  ASSERT_EQ(fetched.size(), 2u);
  EXPECT_THAT(IdsOf(fetched), ElementsAre(1, 3));
  EXPECT_EQ(fetched[0]->objectIdFile(), first->objectIdFile());
  EXPECT_EQ(fetched[0]->dictionaryByAddingClassInfo(), first->dictionaryByAddingClassInfo());
  EXPECT_TRUE(fetched[0]->isConsumable()) << "a fetched request starts idle";
  EXPECT_EQ(fetched[1]->path(), "/three");

  // A fetched object's id is one of this file.
  EXPECT_TRUE(store->syncDeleteObjectsInArray({fetched[1]}));
  EXPECT_THAT(RowIds(DocumentsFile(name)), ElementsAre(1));
}

TEST(SQLiteStoreRows, ObjectsThatCannotBeStoredIssueNoStatement) {
  const std::string name = TestFileName();
  auto store = TovelAPISQLiteAdaptor::create(name);
  auto saved = Request("/saved");
  ASSERT_TRUE(store->syncSaveObject(saved));
  StatementLog log(store);

  // Already stored: nothing is added, the id stays.
  EXPECT_FALSE(store->syncSaveObject(saved));
  EXPECT_EQ(saved->objectId(), 1);
  auto handSet = Request("/hand-set");
  handSet->setObjectId(7);
  EXPECT_FALSE(store->syncSaveObject(handSet));
  EXPECT_THAT(log.take(), IsEmpty());

  // Values that JSON cannot hold.
  const std::vector<std::pair<const char*, Value>> unrepresentable = {
      {"a date", Value(platform::Date{1700000000})},
      {"not a number", Value(std::nan(""))},
      {"bytes", Value(platform::Data{1, 2, 3})},
  };
  for (const auto& [what, value] : unrepresentable) {
    SCOPED_TRACE(what);
    auto request = Request("/unstorable", Dictionary{{"n", 1}, {"v", value}});
    EXPECT_FALSE(store->syncSaveObject(request));
    EXPECT_FALSE(request->objectId().has_value());
    store->saveObject(request);
    EXPECT_FALSE(store->syncUpdateObject(request));
    EXPECT_FALSE(store->syncDeleteObjectsInArray({request}));
    store->updateObject(request);
    store->deleteObject(request);
    EXPECT_THAT(log.take(), IsEmpty());
  }
  // Nulls are ignored.
  store->saveObject(nullptr);
  store->updateObject(nullptr);
  store->deleteObject(nullptr);
  EXPECT_FALSE(store->syncSaveObject(nullptr));
  EXPECT_THAT(log.take(), IsEmpty());
  EXPECT_THAT(RowIds(DocumentsFile(name)), ElementsAre(1));
}

TEST(SQLiteStoreRows, DeleteNamesEveryStoredIdInOneStatement) {
  const std::string name = TestFileName();
  auto store = TovelAPISQLiteAdaptor::create(name);
  auto a = Request("/a"), b = Request("/b"), c = Request("/c"), unsaved = Request("/unsaved");
  for (const auto& request : {a, b, c}) ASSERT_TRUE(store->syncSaveObject(request));
  StatementLog log(store);

  // Nothing to delete: no statement.
  EXPECT_FALSE(store->syncDeleteObjectsInArray({}));
  EXPECT_FALSE(store->syncDeleteObjectsInArray({unsaved, nullptr}));
  store->deleteObjectsInArray({unsaved});
  EXPECT_THAT(log.take(), IsEmpty());

  // Two of three have ids: both rows go, but the answer is false.
  EXPECT_FALSE(store->syncDeleteObjectsInArray({c, unsaved, a}));
  EXPECT_THAT(log.take(), ElementsAre("delete from TovelDB where ID in (3, 1)"));
  EXPECT_THAT(RowIds(DocumentsFile(name)), ElementsAre(2));

  EXPECT_TRUE(store->syncDeleteObjectsInArray({b}));
  // A row that is gone already changes nothing.
  EXPECT_FALSE(store->syncDeleteObjectsInArray({b}));
  EXPECT_THAT(log.take(), ElementsAre("delete from TovelDB where ID in (2)", "delete from TovelDB where ID in (2)"));
  EXPECT_THAT(RowIds(DocumentsFile(name)), IsEmpty());
}

// A refused insert must not leave its transaction open: every later save
// would then fail to begin its own, and nothing more would reach the file.
TEST(SQLiteStoreRows, AFailedInsertLeavesTheNextSaveCommitted) {
  const std::string name = TestFileName();
  const std::string path = DocumentsFile(name);
  {
    auto store = TovelAPISQLiteAdaptor::create(name);
    // A constraint of another version of the file, say, that refuses one row.
    ExecuteOnFile(path,
                  "create trigger refuse before insert on TovelDB when instr(NEW.DATA, 'refused') > 0 "
                  "begin select raise(abort, 'refused'); end;");

    StatementLog log(store);
    auto refused = Request("/refused");
    EXPECT_FALSE(store->syncSaveObject(refused));
    EXPECT_FALSE(refused->objectId().has_value());
    std::vector<std::string> statements = log.take();
    std::erase_if(statements, [](const std::string& s) { return s.starts_with("--"); });  // the trigger's own
    EXPECT_THAT(statements, ElementsAre("begin exclusive transaction", "insert into TovelDB values (?, ?, ?)",
                                        "rollback transaction"));
    auto next = Request("/next");
    EXPECT_TRUE(store->syncSaveObject(next));
    EXPECT_EQ(next->objectId(), 1);
  }
  // The next launch finds the row the second save committed, and only it.
  auto again = TovelAPISQLiteAdaptor::create(name);
  auto restored = FetchRequests(again);
  ASSERT_EQ(restored.size(), 1u);
  EXPECT_EQ(restored[0]->path(), "/next");
}

// Saves handed over while the db queue is busy are committed together, with
// one sync; when one of them is refused, the batch is rolled back and the
// others are saved one by one.
TEST(SQLiteStoreRows, ABurstOfSavesIsCommittedTogether) {
  const std::string name = TestFileName();
  auto store = TovelAPISQLiteAdaptor::create(name);
  StatementLog log(store);
  const auto burst = [&](const std::vector<std::string>& paths) {
    std::promise<void> release;
    store->dispatchAsyncInQueue([gate = release.get_future().share()] { gate.wait(); });
    std::vector<std::shared_ptr<TovelAPIRequest>> requests;
    for (const auto& path : paths) {
      requests.push_back(Request(path));
      store->saveObject(requests.back());
    }
    release.set_value();
    std::vector<std::string> statements = log.take();
    std::erase_if(statements, [](const std::string& s) { return s.starts_with("--"); });  // a trigger's own
    return std::make_pair(requests, statements);
  };
  const std::string insert = "insert into TovelDB values (?, ?, ?)";
  auto [saved, statements] = burst({"/a", "/b", "/c"});
  EXPECT_THAT(statements, ElementsAre("begin exclusive transaction", insert, insert, insert, "commit transaction"));
  EXPECT_THAT(IdsOf(saved), ElementsAre(1, 2, 3));

  ExecuteOnFile(DocumentsFile(name),
                "create trigger refuse before insert on TovelDB when instr(NEW.DATA, 'refused') > 0 "
                "begin select raise(abort, 'refused'); end;");
  auto [mixed, again] = burst({"/d", "/refused", "/e"});
  EXPECT_EQ(std::count(again.begin(), again.end(), "rollback transaction"), 2) << "the batch, then the refused row";
  EXPECT_EQ(std::count(again.begin(), again.end(), "commit transaction"), 2);
  EXPECT_EQ(mixed[0]->objectId(), 4);
  EXPECT_FALSE(mixed[1]->objectId().has_value());
  EXPECT_EQ(mixed[2]->objectId(), 5);
  EXPECT_THAT(RowIds(DocumentsFile(name)), ElementsAre(1, 2, 3, 4, 5));
}

// The rows of discarded objects (answered requests) need not wait for the
// saves handed over before them: they go in the commit of the next save, one
// sync for both.
TEST(SQLiteStoreRows, RowsOfDiscardedObjectsGoInTheCommitOfWaitingSaves) {
  const std::string name = TestFileName();
  auto store = TovelAPISQLiteAdaptor::create(name);
  auto first = Request("/first"), second = Request("/second");
  ASSERT_TRUE(store->syncSaveObject(first));
  ASSERT_TRUE(store->syncSaveObject(second));
  StatementLog log(store);
  std::promise<void> release;
  store->dispatchAsyncInQueue([gate = release.get_future().share()] { gate.wait(); });
  auto later = Request("/later"), neverSaved = Request("/never");
  store->saveObject(later);
  store->saveObject(neverSaved);
  for (const auto& answered : {first, neverSaved, second}) {
    answered->setDiscarded();
    store->deleteObject(answered);
  }
  release.set_value();
  EXPECT_THAT(log.take(), ElementsAre("begin exclusive transaction", "delete from TovelDB where ID in (1, 2)",
                                      "insert into TovelDB values (?, ?, ?)", "commit transaction"));
  EXPECT_THAT(RowIds(DocumentsFile(name)), ElementsAre(3));
  EXPECT_FALSE(neverSaved->objectId().has_value());

  // Deleted while the save is waiting, and waited for: one commit again.
  auto third = Request("/third");
  std::promise<void> again;
  store->dispatchAsyncInQueue([gate = again.get_future().share()] { gate.wait(); });
  store->saveObject(third);
  later->setDiscarded();
  auto waited = std::async(std::launch::async, [&] { store->deleteObjectAndWait(later); });
  EXPECT_EQ(waited.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout) << "it waits for the commit";
  again.set_value();
  waited.get();
  EXPECT_THAT(RowIds(DocumentsFile(name)), ElementsAre(4)) << "committed when the wait ended";
  EXPECT_THAT(log.take(), ElementsAre("begin exclusive transaction", "delete from TovelDB where ID in (3)",
                                      "insert into TovelDB values (?, ?, ?)", "commit transaction"));
}

// A fetch answers what was stored when it was handed over: a save handed
// over after it never joins a commit that runs before it, also when the
// commit was waiting already for saves or deletes handed over earlier.
TEST(SQLiteStoreRows, SavesHandedOverAfterAFetchAreNotInIt) {
  const std::string name = TestFileName();
  auto store = TovelAPISQLiteAdaptor::create(name);
  auto stored = Request("/stored");
  ASSERT_TRUE(store->syncSaveObject(stored));
  std::promise<void> release;
  store->dispatchAsyncInQueue([gate = release.get_future().share()] { gate.wait(); });
  auto before = Request("/before"), after = Request("/after"), answeredAfter = Request("/answered-after");
  store->saveObject(before);
  stored->setDiscarded();
  store->deleteObject(stored);
  std::promise<std::vector<std::string>> fetched;
  store->fetchObjectsWithCompletionBlock([&fetched](const TovelAPIPersistedObjects& objects) {
    std::vector<std::string> paths;
    for (const auto& object : objects.value_or(TovelAPIPersistanceObjectList{})) {
      paths.push_back(std::dynamic_pointer_cast<TovelAPIRequest>(object)->path().value_or(""));
    }
    fetched.set_value(paths);
  });
  store->saveObject(after);
  store->saveObject(answeredAfter);
  answeredAfter->setDiscarded();
  store->deleteObject(answeredAfter);
  release.set_value();
  EXPECT_THAT(fetched.get_future().get(), ElementsAre("/before"));
  store->queue().waitUntilIdle();
  EXPECT_EQ(after->objectId(), 3);
  EXPECT_FALSE(answeredAfter->objectId().has_value());
  EXPECT_THAT(RowIds(DocumentsFile(name)), ElementsAre(2, 3));
}

TEST(SQLiteStoreRows, ASaveWaitsOutAShortLockOfAnotherConnection) {
  const std::string name = TestFileName();
  auto store = TovelAPISQLiteAdaptor::create(name);
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(DocumentsFile(name).c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "begin exclusive transaction", nullptr, nullptr, nullptr), SQLITE_OK);

  std::promise<void> beginning;
  std::once_flag once;
  TovelAPISQLiteAdaptorTestPeer::setStatementObserver(*store, [&](const std::string& statement) {
    if (statement == "begin exclusive transaction") std::call_once(once, [&] { beginning.set_value(); });
  });
  auto request = Request("/locked");
  store->saveObject(request);
  // The save has started its transaction while the lock is held; the lock is
  // released only then.
  ASSERT_EQ(beginning.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(sqlite3_exec(other, "commit transaction", nullptr, nullptr, nullptr), SQLITE_OK);
  store->queue().waitUntilIdle();
  TovelAPISQLiteAdaptorTestPeer::setStatementObserver(*store, {});
  sqlite3_close(other);
  EXPECT_EQ(request->objectId(), 1);
  EXPECT_THAT(RowIds(DocumentsFile(name)), ElementsAre(1));
}

// ---- fetch -----------------------------------------------------------------------------------

TEST(SQLiteStoreFetch, RowsThatCannotBeRebuiltArePassedOverAndStay) {
  const std::string name = TestFileName();
  const std::string path = DocumentsFile(name);
  auto store = TovelAPISQLiteAdaptor::create(name);
  ASSERT_TRUE(store->syncSaveObject(Request("/before")));
  const std::vector<std::pair<std::string, std::string>> unreadable = {
      {"not json at all", "TovelAPIRequest"},
      {R"(["an","array"])", "TovelAPIRequest"},
      {R"({"path":"/x","__tovelgames_api_class_name":"NoSuchModel"})", "NoSuchModel"},
      {R"({"manufacturer":"Apple"})", "TovelAPIDevice"},
      {R"({"path":5,"retryCount":"many"})", "TovelAPIRequest"},
      {R"({"parameters":"not a dictionary"})", "TovelAPIRequest"},
  };
  for (const auto& [data, className] : unreadable) InsertRow(path, data, className);
  ASSERT_TRUE(store->syncSaveObject(Request("/after")));

  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    auto fetched = FetchRequests(store);
    ASSERT_EQ(fetched.size(), 2u);
    EXPECT_THAT(IdsOf(fetched), ElementsAre(1, 8));
    EXPECT_EQ(fetched[0]->path(), "/before");
    EXPECT_EQ(fetched[1]->path(), "/after");
  }
  EXPECT_EQ(Rows(path).size(), 8u) << "every row stays in the file";
}

// The restore keeps the oldest readable objects and deletes the rest: a
// limited fetch answers those beyond the limit with their row ids alone, and
// still passes over (and so keeps) the rows it cannot read. The roles' own
// default gives the same split from a full fetch.
TEST(SQLiteStoreFetch, ALimitedFetchAnswersTheObjectsBeyondTheLimitByRowId) {
  const std::string name = TestFileName();
  const std::string path = DocumentsFile(name);
  auto store = TovelAPISQLiteAdaptor::create(name);
  ASSERT_TRUE(store->syncSaveObject(Request("/1")));
  ASSERT_TRUE(store->syncSaveObject(Request("/2")));
  InsertRow(path, "not json at all", "TovelAPIRequest");
  ASSERT_TRUE(store->syncSaveObject(Request("/4")));
  ASSERT_TRUE(store->syncSaveObject(Request("/5")));

  using Fetcher = std::function<void(std::size_t, TovelAPIPersistanceAdaptor::LimitedFetchCompletion)>;
  struct Case {
    const char* which;
    Fetcher fetch;
    std::vector<std::int64_t> beyond;
  };
  // The store's own case deletes the rows beyond and stores two new ones.
  const std::vector<Case> cases = {
      {"store", [&](std::size_t limit, auto completion) { store->fetchObjectsWithLimit(limit, completion); }, {4, 5}},
      {"default",
       [&](std::size_t limit, auto completion) {
         store->TovelAPIPersistanceAdaptor::fetchObjectsWithLimit(limit, completion);
       },
       {6, 7}}};
  for (const auto& [which, fetch, expectedBeyond] : cases) {
    SCOPED_TRACE(which);
    auto done = std::make_shared<std::promise<std::pair<TovelAPIPersistedObjects, TovelAPIPersistanceObjectList>>>();
    auto answer = done->get_future();
    fetch(2, [done](const TovelAPIPersistedObjects& objects, const TovelAPIPersistanceObjectList& beyond) {
      done->set_value({objects, beyond});
    });
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    auto [objects, beyond] = answer.get();
    ASSERT_TRUE(objects);
    ASSERT_EQ(objects->size(), 2u);
    EXPECT_EQ(std::dynamic_pointer_cast<TovelAPIRequest>(objects->at(1))->path(), "/2");
    std::vector<std::int64_t> beyondIds;
    for (const auto& object : beyond) beyondIds.push_back(object->objectId().value_or(-1));
    EXPECT_EQ(beyondIds, expectedBeyond);
    // Deleting them by those ids leaves the unreadable row where it is.
    if (std::string(which) == "store") {
      EXPECT_TRUE(store->syncDeleteObjectsInArray(beyond));
      EXPECT_THAT(RowIds(path), ElementsAre(1, 2, 3));
      ASSERT_TRUE(store->syncSaveObject(Request("/6")));
      ASSERT_TRUE(store->syncSaveObject(Request("/7")));
    }
  }
}

TEST(SQLiteStoreFetch, ColumnsAreFoundByTheirNames) {
  // A file whose table another tool made with its columns in another order.
  const std::string name = TestFileName();
  const std::string path = DocumentsFile(name);
  ExecuteOnFile(path,
                "create table TovelDB (CLASS_NAME text not null, DATA blob not null, ID integer primary key "
                "autoincrement)");
  InsertRow(path, StoredForm(*Request("/reordered")), "TovelAPIRequest");

  auto store = TovelAPISQLiteAdaptor::create(name);
  auto fetched = FetchRequests(store);
  ASSERT_EQ(fetched.size(), 1u);
  EXPECT_EQ(fetched[0]->objectId(), 1);
  EXPECT_EQ(fetched[0]->path(), "/reordered");
}

// ---- dropping and re-making the file ---------------------------------------------------------

TEST(SQLiteStoreDrop, WorkHandedOverBeforeADropRunsOnTheOldFile) {
  const std::string name = TestFileName();
  const std::string path = DocumentsFile(name);
  auto store = TovelAPISQLiteAdaptor::create(name);
  std::vector<std::shared_ptr<TovelAPIRequest>> pending;
  for (int i = 0; i < 300; ++i) {
    pending.push_back(Request("/pending/" + std::to_string(i)));
    store->saveObject(pending.back());
  }
  store->dropDatabase();
  for (std::size_t i = 0; i < pending.size(); ++i) {
    ASSERT_EQ(pending[i]->objectId(), static_cast<std::int64_t>(i + 1)) << "every save ran before the drop";
  }
  EXPECT_FALSE(platform::FileExists(path));

  // While dropped, nothing is written and no file comes back.
  auto whileDropped = Request("/while-dropped");
  EXPECT_FALSE(store->syncSaveObject(whileDropped));
  FetchResult dropped = Fetch(store);
  EXPECT_TRUE(dropped.completed);
  EXPECT_FALSE(dropped.objects.has_value());
  EXPECT_FALSE(platform::FileExists(path));

  store->createDatabaseAtPath(name);
  EXPECT_THAT(Rows(path), IsEmpty());
  EXPECT_THAT(FetchRequests(store), IsEmpty());
  auto next = Request("/next");
  EXPECT_TRUE(store->syncSaveObject(next));
  EXPECT_EQ(next->objectId(), 1);
}

TEST(SQLiteStoreDrop, IdsOfTheOldFileNeverReachTheNewOne) {
  const std::string name = TestFileName();
  const std::string path = DocumentsFile(name);
  auto store = TovelAPISQLiteAdaptor::create(name);
  auto old = Request("/old");
  ASSERT_TRUE(store->syncSaveObject(old));
  // A drop and re-creation handed over right behind an update of the old
  // request: the update runs on the old file.
  store->updateObject(old);
  store->dropDatabase();
  store->createDatabaseAtPath(name);

  auto current = Request("/current");
  ASSERT_TRUE(store->syncSaveObject(current));
  ASSERT_EQ(current->objectId(), 1);
  ASSERT_EQ(old->objectId(), 1) << "the old request still holds its id";
  StatementLog log(store);
  old->setPath("/old rewritten");
  EXPECT_FALSE(store->syncUpdateObject(old));
  EXPECT_FALSE(store->syncDeleteObjectsInArray({old}));
  store->updateObject(old);
  store->deleteObject(old);
  EXPECT_THAT(log.take(), IsEmpty());
  auto rows = Rows(path);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].data, StoredForm(*current));

  // An id set by hand belongs to the current file.
  old->setObjectId(1);
  EXPECT_TRUE(store->syncDeleteObjectsInArray({old}));
  EXPECT_THAT(Rows(path), IsEmpty());
}

// ---- files the store cannot use --------------------------------------------------------------

void ExpectAnsweringWithoutAFile(const std::shared_ptr<TovelAPISQLiteAdaptor>& store) {
  auto check = [](bool ok, const std::string& what) { EXPECT_TRUE(ok) << what; };
  FetchResult fetched = Fetch(store);
  check(fetched.completed, "the fetch completes");
  check(fetched.onCallbackQueue, "on the callback queue");
  check(!fetched.objects.has_value(), "with no list");
  auto request = Request("/nowhere");
  check(!store->syncSaveObject(request), "a save answers false");
  check(!request->objectId().has_value(), "and gives no id");
  store->saveObject(request);
  store->queue().waitUntilIdle();
  request->setObjectId(1);
  check(!store->syncUpdateObject(request), "an update answers false");
  check(!store->syncDeleteObjectsInArray({request}), "a delete answers false");
  store->updateObject(request);
  store->deleteObject(request);
  store->queue().waitUntilIdle();
}

// The files kept aside next to the request file.
std::vector<std::string> KeptFiles(const std::string& path) {
  std::vector<std::string> kept;
  const std::filesystem::path file(path);
  for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(file.filename().string() + ".damaged-") && !name.ends_with("-wal") &&
        !name.ends_with("-shm")) {
      kept.push_back(entry.path().string());
    }
  }
  return kept;
}

// A damaged file is kept aside under a new name and a new file takes its
// place, so that durability stays on; what can still be read of the old rows
// is restored under their ids, and one log line names both files.
TEST(SQLiteStoreDamagedFile, IsKeptAsideAndANewFileHoldsTheRowsThatCanBeRead) {
  constexpr int kRows = 60;
  constexpr std::size_t kPageSize = 4096;
  struct Case {
    const char* what;
    bool startsWithRows;
    std::function<void(std::string& bytes)> damage;
    bool someRowsRestored;
  };
  const Case cases[] = {
      {"random bytes", false,
       [](std::string& bytes) {
         std::mt19937 random(7);
         bytes.resize(8 * kPageSize);
         for (char& c : bytes) c = static_cast<char>(random());
       },
       false},
      {"a zeroed header", true, [](std::string& bytes) { std::fill_n(bytes.begin(), 100, '\0'); }, false},
      {"a page in the middle overwritten", true,
       [](std::string& bytes) { std::fill_n(bytes.begin() + 8 * kPageSize, kPageSize, '\xAB'); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = TestFileName(std::string("-") + std::to_string(&c - cases));
    const std::string path = DocumentsFile(name);
    std::vector<std::string> stored;
    if (c.startsWithRows) {
      auto store = TovelAPISQLiteAdaptor::create(name);
      for (int i = 1; i <= kRows; ++i) {
        auto request = Request("/row/" + std::to_string(i), Dictionary{{"pad", std::string(900, 'x')}});
        ASSERT_TRUE(store->syncSaveObject(request));
        stored.push_back(StoredForm(*request));
      }
    }
    std::string bytes = test_support::ReadFile(path).value_or("");
    c.damage(bytes);
    test_support::WriteFile(path, bytes);

    std::vector<std::string> lines;
    std::mutex linesMutex;
    platform::SetLogObserverForTesting([&](const std::string& line) {
      std::lock_guard lock(linesMutex);
      lines.push_back(line);
    });
    auto store = TovelAPISQLiteAdaptor::create(name);
    const auto restored = FetchRequests(store);
    platform::SetLogObserverForTesting({});

    const auto kept = KeptFiles(path);
    ASSERT_EQ(kept.size(), 1u);
    if (!c.startsWithRows) {
      EXPECT_EQ(test_support::ReadFile(kept[0]), bytes) << "kept as it was";
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(path + " is damaged"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("kept it as " + kept[0]), std::string::npos) << lines[0];

    // Each restored row is one of the old ones, under its old id.
    for (const auto& request : restored) {
      const std::int64_t id = request->objectId().value_or(0);
      ASSERT_TRUE(id >= 1 && id <= kRows);
      EXPECT_EQ(StoredForm(*request), stored[id - 1]);
    }
    if (c.someRowsRestored) {
      ASSERT_GE(restored.size(), 2u);
      EXPECT_LT(restored.size(), static_cast<std::size_t>(kRows)) << "the rows of the damaged page are not made up";
      EXPECT_EQ(restored.front()->objectId(), 1);
      EXPECT_EQ(restored.back()->objectId(), kRows) << "rows after the damaged page are read from the end";
    } else {
      EXPECT_THAT(restored, IsEmpty());
    }

    // The new file keeps what comes next, also for the next launch.
    auto next = Request("/after");
    EXPECT_TRUE(store->syncSaveObject(next));
    store.reset();
    auto again = TovelAPISQLiteAdaptor::create(name);
    const auto relaunched = FetchRequests(again);
    ASSERT_EQ(relaunched.size(), restored.size() + 1);
    EXPECT_EQ(relaunched.back()->path(), "/after");
    EXPECT_EQ(KeptFiles(path).size(), 1u) << "the new file is sound";
  }
}

// Root passes every permission check. Without these capabilities the calling
// thread, and the threads it starts, meet the folder's mode bits.
bool DropFileAccessOverrides() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  for (int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
    data[CAP_TO_INDEX(capability)].effective &= ~CAP_TO_MASK(capability);
  }
  return syscall(SYS_capset, &header, data) == 0;
}

// The capabilities are dropped in a new run of this test program, so that
// they end with it; a fresh launch rather than a fork, which could inherit a
// lock that one of this process's threads held at that moment.
constexpr char kUnwritableFileVariable[] = "TOVEL_SQLITE_STORE_UNWRITABLE_FILE";

TEST(SQLiteStoreUnusableFile, ADocumentsFolderThatCannotBeWritten) {
  const std::string documents = Documents();
  const std::string name = TestFileName();
  struct stat before {};
  ASSERT_EQ(::stat(documents.c_str(), &before), 0);
  ASSERT_EQ(::chmod(documents.c_str(), 0555), 0);
  const auto run = test_support::RunProcess(
      std::filesystem::read_symlink("/proc/self/exe").string(),
      {"--gtest_filter=SQLiteStoreUnusableFileLaunch.*", "--gtest_brief=1"},
      {std::string(kUnwritableFileVariable) + "=" + name}, "");
  ::chmod(documents.c_str(), before.st_mode & 07777);
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("1 test"), std::string::npos) << "the launch ran its test: " << run.out;
  EXPECT_FALSE(platform::FileExists(DocumentsFile(name)));
}

// Runs only in the launch that the test above starts, on the same app
// container.
TEST(SQLiteStoreUnusableFileLaunch, ADocumentsFolderThatCannotBeWritten) {
  const char* name = std::getenv(kUnwritableFileVariable);
  if (!name) GTEST_SKIP() << "run by SQLiteStoreUnusableFile.ADocumentsFolderThatCannotBeWritten";
  ASSERT_TRUE(DropFileAccessOverrides()) << "capabilities dropped";
  const std::string probe = platform::AppendPathComponent(Documents(), "probe");
  const int fd = ::open(probe.c_str(), O_CREAT | O_WRONLY, 0600);
  EXPECT_LT(fd, 0) << "the folder cannot be written";
  if (fd >= 0) {
    ::close(fd);
    ::unlink(probe.c_str());
  }
  auto store = TovelAPISQLiteAdaptor::create(name);
  ExpectAnsweringWithoutAFile(store);
  EXPECT_FALSE(platform::FileExists(DocumentsFile(name))) << "no file was made";
}

// ---- the end of a process ---------------------------------------------------------------------

// The test program started again with this variable set is a host that hands
// saves to a store and ends at once through exit(), as a game that returns
// from main does. It acts before the tests' own set-up runs to completion and
// never reaches them. Its app container is a folder of its own, which the
// test reads afterwards.
constexpr char kExitHostVariable[] = "TOVEL_SQLITE_STORE_EXIT_HOST";
constexpr int kExitHostSaves = 200;

[[noreturn]] void RunExitHost(const std::string& request) {
  // "kept" or "static"
  const std::string how = request;
  test_support::ProcessAppContainer();  // the container exists before the first queue
  auto hand = [&](const std::shared_ptr<TovelAPISQLiteAdaptor>& store) {
    for (int i = 0; i < kExitHostSaves; ++i) store->saveObject(Request("/exit/" + std::to_string(i)));
  };
  if (how == "static") {
    // Destroyed by exit() before the queues are drained.
    static const std::shared_ptr<TovelAPISQLiteAdaptor> store = TovelAPISQLiteAdaptor::create("exit-host.db");
    hand(store);
  } else {
    // Never destroyed: exit() does not unwind this frame.
    const auto store = TovelAPISQLiteAdaptor::create("exit-host.db");
    hand(store);
    std::exit(0);
  }
  std::exit(0);
}

[[maybe_unused]] const bool exitHostChecked = [] {
  if (const char* request = std::getenv(kExitHostVariable)) RunExitHost(request);
  return true;
}();

TEST(SQLiteStoreProcessExit, SavesHandedOverBeforeExitReachTheFile) {
  const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
  test_support::TempDir out;
  for (const char* how : {"kept", "static"}) {
    SCOPED_TRACE(how);
    const std::string container = out / (std::string(how) + "-app");
    auto run = test_support::RunProcess(
        program, {}, {std::string(kExitHostVariable) + "=" + how, "PLATFORM_APP_CONTAINER=" + container}, "");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Read with the file's log beside it, as the next launch would.
    auto rows = Rows(container + "/Documents/exit-host.db");
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kExitHostSaves));
    for (int i = 0; i < kExitHostSaves; ++i) {
      EXPECT_EQ(rows[i].id, i + 1);
      EXPECT_EQ(rows[i].data, StoredForm(*Request("/exit/" + std::to_string(i))));
    }
  }
}

}  // namespace
