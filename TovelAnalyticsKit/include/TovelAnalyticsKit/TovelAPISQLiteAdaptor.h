// TovelAPISQLiteAdaptor: the request store, one SQLite file in the app's
// Documents folder that keeps the pending requests across launches.
//
// The file ("tovelgameseventsdk.db" unless another name is given) holds one
// table, TovelDB, with a row per stored object: its row id (ID), its
// dictionary form with the class-name tag as compact JSON (DATA) and its class
// name (CLASS_NAME). The file and SQLite's log and index beside it are the
// user's alone (mode 0600, whatever the umask); a file of an earlier version
// is given that mode when it is opened. The facade owns the one store of the process; the request
// queue saves, rewrites, deletes and fetches through it.
//
//   auto store = TovelAPISQLiteAdaptor::create();   // opens or makes the file
//   store->saveObject(request);                      // returns at once
//   store->fetchObjectsWithCompletionBlock([](const TovelAPIPersistedObjects& objects) {
//     // on the callback queue, oldest first; nothing when the file cannot be read
//   });
//
// Threads: every member may be called from any thread. Each statement runs on
// the store's serial db queue ("com.tovelgames.dbqueue"), in the order the
// work was handed over; fetch completions run on the callback queue
// ("com.tovelgames.dbcallbackqueue"). Both queues are made with the store and
// live as long as it does. saveObject, updateObject, deleteObject(s) and
// fetchObjectsWithCompletionBlock return at once; createDatabaseAtPath,
// dropDatabase and the sync* members wait until the work handed over before
// them, and then their own, has run (called from a db queue task they run in
// place). Every task handed over holds the store until it has run, so the
// store must be owned by a std::shared_ptr: make it with create().
//
// Row ids belong to one opened file. An object saved by this store records
// which file its id came from; after the file was deleted and made anew, an
// update or delete of an object holding an id of the old file writes nothing.
// An id set by hand (setObjectId alone) is taken as one of the current file.
//
// A damaged file (not a database, or a page that cannot be read, found at
// the opening or by a fetch) is kept aside as "<file>.damaged-<time>", a new
// file is made in its place with every row that can still be read under its
// old id, and one line of the system log names both files. When the file
// cannot be opened at all (or no new one can be made), the store keeps no
// connection: fetches complete with nothing, and saves, updates and deletes
// write nothing. Otherwise the store reports nothing. Destroying the store closes the file; at a
// normal end of the process, work already handed over still runs first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <platform/foundation/dispatch.h>
#include <platform/foundation/value.h>

#include <TovelAnalyticsKit/TovelAPIExport.h>
#include <TovelAnalyticsKit/TovelAPIPersistanceAdaptor.h>

struct sqlite3;

class TOVEL_API_EXPORT TovelAPISQLiteAdaptor : public platform::Object,
                                               public TovelAPISQLAdaptor,
                                               public std::enable_shared_from_this<TovelAPISQLiteAdaptor> {
  struct CreateKey {
    explicit CreateKey() = default;
  };

 public:
  using Task = std::function<void()>;
  // Receives the text of each statement as it starts running, on the db queue.
  using StatementObserver = std::function<void(const std::string& statement)>;

  // init: a store over the default file, opened (or made) before it returns.
  static std::shared_ptr<TovelAPISQLiteAdaptor> create();
  // A store over the file of that name in the Documents folder (an empty
  // name selects the default file), without touching the default file.
  static std::shared_ptr<TovelAPISQLiteAdaptor> create(const std::optional<std::string>& fileName);

  // Use create(); the key keeps stores from being made outside a shared_ptr.
  TovelAPISQLiteAdaptor(CreateKey, const std::optional<std::string>& fileName);
  ~TovelAPISQLiteAdaptor() override;

  TovelAPISQLiteAdaptor(const TovelAPISQLiteAdaptor&) = delete;
  TovelAPISQLiteAdaptor& operator=(const TovelAPISQLiteAdaptor&) = delete;

  // TovelAPIPersistanceAdaptor. A null object is ignored.
  void fetchObjectsWithCompletionBlock(FetchCompletion completion) override;
  void saveObject(std::shared_ptr<TovelAPIPersistanceObject> object) override;
  void updateObject(std::shared_ptr<TovelAPIPersistanceObject> object) override;
  void deleteObject(std::shared_ptr<TovelAPIPersistanceObject> object) override;
  void deleteObjectsInArray(TovelAPIPersistanceObjectList objects) override;
  // A discarded object's row goes with the other discarded ones, in the
  // commit of the saves waiting (ahead of any other work waiting); the call
  // returns once that commit has run.
  void deleteObjectAndWait(std::shared_ptr<TovelAPIPersistanceObject> object) override;
  // Reads and checks every row as a fetch does, but keeps in memory only the
  // row ids of the objects beyond the limit.
  void fetchObjectsWithLimit(std::size_t limit, LimitedFetchCompletion completion) override;

  // TovelAPISQLAdaptor. Both wait for the work handed over before them.
  // Opens (or makes) the named file and its table in place of the current
  // file; nothing, "", "<null>" or "(null)" select "tovelgameseventsdk.db".
  void createDatabaseAtPath(const std::optional<std::string>& path) override;
  // Closes the file and deletes it; statements fail until the next
  // createDatabaseAtPath.
  void dropDatabase() override;

  // The statements themselves, run on the db queue.
  // Inserts an object that has no row id yet in a transaction of its own
  // (which also deletes the rows of discarded objects gathered so far); true
  // when the row was committed, and the object then holds its row id.
  bool syncSaveObject(const std::shared_ptr<TovelAPIPersistanceObject>& object);
  // Rewrites DATA of the object's row; true when the statement succeeded.
  bool syncUpdateObject(const std::shared_ptr<TovelAPIPersistanceObject>& object);
  // Deletes the rows of the objects in one statement; true when it succeeded
  // and removed one row per object of the list.
  bool syncDeleteObjectsInArray(const TovelAPIPersistanceObjectList& objects);

  // Hands a task to the db queue / the callback queue; the task holds the
  // store until it has run.
  void dispatchAsyncInQueue(Task task);
  void dispatchAsyncInCallbackQueue(Task task);

  // The full path of the current file (also after it was dropped).
  std::string databasePath() const;
  // Changes the path that dropDatabase deletes; opens nothing.
  void setDatabasePath(const std::string& databasePath);
  platform::DispatchQueue& queue() const { return *queue_; }
  platform::DispatchQueue& callbackQueue() const { return *callbackQueue_; }

  std::string className() const override { return "TovelAPISQLiteAdaptor"; }


 private:
  // The tests' way to watch every statement run on the store's connections
  // (tests/sqlite_adaptor_test_peer.h); it is built into the tests only.
  friend struct TovelAPISQLiteAdaptorTestPeer;

  // Each runs on the db queue.
  void openDatabase(const std::optional<std::string>& fileName);
  // Opens the file and prepares it; the SQLite result code of the step that
  // failed, with no connection kept, or SQLITE_OK.
  int connect(const std::string& path);
  // Keeps the damaged file aside, makes a new one in its place with the rows
  // that can still be read, and logs one line naming both.
  void replaceDamagedFile(const std::string& reason);
  std::size_t restoreReadableRows(const std::string& kept);
  void closeDatabase();
  // The db queue's own writing, in one exclusive transaction (one sync): the
  // rows of the discarded objects gathered so far go, and the saves handed
  // over up to `generation` (none without one) come in, with `extra` when
  // given. When a
  // statement fails, all is rolled back and done again in parts: the delete,
  // then each row in a transaction of its own. True when `extra` was
  // committed; the saved objects then hold their row ids.
  using PendingRow = std::pair<std::shared_ptr<TovelAPIPersistanceObject>, std::string>;
  bool commitPending(std::optional<std::uint64_t> generation,
                     const std::shared_ptr<TovelAPIPersistanceObject>& extra = nullptr);
  // The generation of saves handed over from now on; work that must not be
  // overtaken by later saves (a fetch, a change of file) starts a new one.
  std::uint64_t currentGeneration();
  void startGeneration();
  // The delete of the rows of these objects, in one statement: the number of
  // rows it removed, or -1 when none of them has a row id here or the
  // statement failed.
  std::int64_t deleteRows(const TovelAPIPersistanceObjectList& objects);
  // Inserts the rows (objects without ids, with their JSON) and deletes the
  // rows of `deletes` in one exclusive transaction, rolled back when a
  // statement fails; true once committed, and the objects then hold their
  // row ids.
  bool writeInOneTransaction(const TovelAPIPersistanceObjectList& deletes, const std::vector<PendingRow>& rows);
  // The object's row id when it belongs to the current file.
  std::optional<std::int64_t> rowIdOf(const TovelAPIPersistanceObject& object) const;
  bool executeStatement(const char* sql);
  // Every object that can be rebuilt, oldest first; those from the
  // `limit`-th on go to `beyond` (when given) as objects with their row id
  // alone.
  TovelAPIPersistedObjects readAllObjects(std::size_t limit = SIZE_MAX,
                                          TovelAPIPersistanceObjectList* beyond = nullptr);
  // One read; `failure` gets the SQLite result code of a read that failed.
  TovelAPIPersistedObjects readAllObjectsOnce(std::size_t limit, TovelAPIPersistanceObjectList* beyond,
                                              int& failure);
  void installStatementObserver();
  static int TraceStatement(unsigned type, void* context, void* statement, void* text);

  // Made first; the destructor ends them before it closes the connection.
  // Everything below is touched only by db queue tasks (databasePath_ also by
  // its reader and writer, under its lock).
  std::unique_ptr<platform::DispatchQueue> queue_;
  std::unique_ptr<platform::DispatchQueue> callbackQueue_;

  sqlite3* database_ = nullptr;
  // The number of the opened file; 0 while none is open.
  std::uint64_t currentFile_ = 0;
  StatementObserver statementObserver_;

  // Saves waiting to be committed together, and discarded objects whose rows
  // wait to be deleted; any thread.
  // A save waits with the generation it was handed over in.
  std::mutex pendingMutex_;
  std::vector<std::pair<std::uint64_t, std::shared_ptr<TovelAPIPersistanceObject>>> pendingSaves_;
  std::uint64_t generation_ = 0;
  bool saveFlushScheduled_ = false;
  TovelAPIPersistanceObjectList pendingDeletes_;
  bool deleteFlushScheduled_ = false;

  mutable std::mutex pathMutex_;
  std::string databasePath_;
};
