// The request store and queue against bare SQLite loops on the same disk.
//
//   StoreSave/<journal>        rows saved per second through saveObject on the
//   BareInsert/<journal>       db queue, and the same exclusive-transaction
//                              insert of the same JSON in a plain loop; with
//                              the default journal and with WAL (synchronous
//                              FULL)
//   QueueRestore               start-up over 100,000 stored rows: the restore
//   BareSelectParse            keeps 1,000 and trims the rest in one
//                              statement; beside a bare "select *" and JSON
//                              parse of the same file
//   QueueMemory                resident and heap bytes per queued request with
//                              2,000 queued
//
// The app folder is a fresh temporary folder (under TMPDIR) per run.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <platform/foundation/filesystem.h>
#include <platform/foundation/json.h>

#include <TovelAnalyticsKit/TovelAnalyticsKit.h>
#include <TovelAnalyticsKit/TovelAPIRequestFactory.h>
#include <TovelAnalyticsKit/TovelAPIRequestQueue.h>
#include <TovelAnalyticsKit/TovelAPISQLiteAdaptor.h>
#include <test_support/support.h>

namespace {

test_support::TempDir& Folder() {
  static test_support::TempDir folder;
  return folder;
}

// The app container must be set before the platform first looks at it.
[[maybe_unused]] const bool containerSet = [] {
  setenv("PLATFORM_APP_CONTAINER", (Folder() / "app").c_str(), 1);
  setenv("PLATFORM_DEVICE_HOME", (Folder() / "device").c_str(), 1);
  return true;
}();

std::string DocumentsPath(const std::string& name) {
  return platform::AppendPathComponent(
      platform::SearchPathForDirectoriesInDomains(platform::SearchPathDirectory::Document,
                                                  platform::SearchPathDomain::User, true)[0],
      name);
}

// A host event's request as the factory builds it.
std::shared_ptr<TovelAPIRequest> MakeRequest(int i) {
  static auto stateStore = [] {
    auto store = std::make_shared<TovelAPIAppStateStore>();
    store->setAPIKey("bench-api-key");
    store->setRunMode(1);
    store->setSessionId("3F2504E0-4F89-41D3-9A0C-0305E82C3301");
    return store;
  }();
  static TovelAPIHTTPRequestFactory factory(stateStore);
  auto event = TovelAPICustomEvent::eventWithName(
      "level_complete", platform::Dictionary{{"level", i}, {"score", 1000 + i}, {"mode", "story"},
                                             {"coins", 25}, {"data", "{\"boss\":\"dragon\",\"time\":93}"}});
  return factory.createRequestForEndpoint(TovelAPIEndpointEVT, event);
}

std::string RequestJSON() {
  return *platform::JSONDataWithObject(platform::Value(MakeRequest(1)->dictionaryByAddingClassInfo()));
}

enum Journal { kDefaultJournal = 0, kWAL = 1 };

// WAL is a property of the file: set it once, before the store opens it.
void PrepareFile(const std::string& path, Journal journal) {
  std::filesystem::remove(path);
  std::filesystem::remove(path + "-wal");
  std::filesystem::remove(path + "-shm");
  std::filesystem::remove(path + "-journal");
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_exec(db,
               "create table if not exists TovelDB (ID integer primary key autoincrement,DATA blob not null,"
               "CLASS_NAME text not null);",
               nullptr, nullptr, nullptr);
  if (journal == kWAL) sqlite3_exec(db, "pragma journal_mode=WAL", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

const char* JournalName(Journal journal) { return journal == kWAL ? "WAL" : "default"; }

void StoreSave(benchmark::State& state) {
  const Journal journal = static_cast<Journal>(state.range(0));
  const std::string name = std::string("save-") + JournalName(journal) + ".db";
  PrepareFile(DocumentsPath(name), journal);
  auto store = TovelAPISQLiteAdaptor::create(name);
  const int batch = 200;
  std::vector<std::shared_ptr<TovelAPIRequest>> requests;
  for (auto _ : state) {
    state.PauseTiming();
    requests.clear();
    for (int i = 0; i < batch; ++i) requests.push_back(MakeRequest(i));
    state.ResumeTiming();
    for (const auto& request : requests) store->saveObject(request);
    store->queue().waitUntilIdle();
  }
  state.SetItemsProcessed(state.iterations() * batch);
  state.SetLabel(JournalName(journal));
}

void BareInsert(benchmark::State& state) {
  const Journal journal = static_cast<Journal>(state.range(0));
  const std::string path = DocumentsPath(std::string("bare-") + JournalName(journal) + ".db");
  PrepareFile(path, journal);
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  const std::string json = RequestJSON();
  const int batch = 200;
  for (auto _ : state) {
    for (int i = 0; i < batch; ++i) {
      sqlite3_exec(db, "begin exclusive transaction", nullptr, nullptr, nullptr);
      sqlite3_stmt* insert = nullptr;
      sqlite3_prepare_v2(db, "insert into TovelDB values (?, ?, ?)", -1, &insert, nullptr);
      sqlite3_bind_null(insert, 1);
      sqlite3_bind_blob(insert, 2, json.data(), static_cast<int>(json.size()), SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 3, "TovelAPIRequest", -1, SQLITE_STATIC);
      sqlite3_step(insert);
      sqlite3_finalize(insert);
      sqlite3_exec(db, "commit transaction", nullptr, nullptr, nullptr);
    }
  }
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * batch);
  state.SetLabel(JournalName(journal));
}

constexpr int kRestoreRows = 100000;

// A file of 100,000 request rows, made once and copied for every run.
const std::string& RestoreTemplate() {
  static const std::string path = [] {
    std::string file = Folder() / "restore-template.db";
    PrepareFile(file, kDefaultJournal);
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    const std::string json = RequestJSON();
    sqlite3_exec(db, "begin", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "insert into TovelDB values (null, ?, 'TovelAPIRequest')", -1, &insert, nullptr);
    for (int i = 0; i < kRestoreRows; ++i) {
      sqlite3_bind_blob(insert, 1, json.data(), static_cast<int>(json.size()), SQLITE_STATIC);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return file;
  }();
  return path;
}

void CopyTemplate(const std::string& to) {
  std::filesystem::copy_file(RestoreTemplate(), to, std::filesystem::copy_options::overwrite_existing);
}

void QueueRestore(benchmark::State& state) {
  const std::string name = "restore.db";
  for (auto _ : state) {
    state.PauseTiming();
    CopyTemplate(DocumentsPath(name));
    state.ResumeTiming();
    auto store = TovelAPISQLiteAdaptor::create(name);
    auto queue = TovelAPIRequestQueue::initWithPersistanceAdaptor(store);
    store->queue().waitUntilIdle();
    store->callbackQueue().waitUntilIdle();
    store->queue().waitUntilIdle();  // the trim, handed over by the merge
    if (queue->array().size() != 1000) state.SkipWithError("restore kept the wrong number of requests");
  }
  state.SetLabel("100000 rows, 1000 kept");
}

void BareSelectParse(benchmark::State& state) {
  const std::string path = DocumentsPath("bare-restore.db");
  for (auto _ : state) {
    state.PauseTiming();
    CopyTemplate(path);
    state.ResumeTiming();
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "select * from TovelDB", -1, &select, nullptr);
    std::size_t parsed = 0;
    while (sqlite3_step(select) == SQLITE_ROW) {
      std::string_view json(static_cast<const char*>(sqlite3_column_blob(select, 1)),
                            static_cast<std::size_t>(sqlite3_column_bytes(select, 1)));
      if (platform::JSONObjectWithData(json)) ++parsed;
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
    benchmark::DoNotOptimize(parsed);
  }
  state.SetLabel("100000 rows");
}

std::size_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

void QueueMemory(benchmark::State& state) {
  constexpr int kQueued = 2000;
  double residentPerRequest = 0, heapPerRequest = 0;
  for (auto _ : state) {
    state.PauseTiming();
    malloc_trim(0);
    const std::size_t residentBefore = ResidentBytes();
    const std::size_t heapBefore = mallinfo2().uordblks;
    state.ResumeTiming();
    auto queue = TovelAPIRequestQueue::init();
    for (int i = 0; i < kQueued; ++i) queue->enqueueRequest(MakeRequest(i));
    state.PauseTiming();
    residentPerRequest = static_cast<double>(ResidentBytes() - residentBefore) / kQueued;
    heapPerRequest = static_cast<double>(mallinfo2().uordblks - heapBefore) / kQueued;
    queue.reset();
    state.ResumeTiming();
  }
  state.counters["resident_bytes_per_request"] = residentPerRequest;
  state.counters["heap_bytes_per_request"] = heapPerRequest;
}

}  // namespace

BENCHMARK(StoreSave)->Arg(kDefaultJournal)->Arg(kWAL)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BareInsert)->Arg(kDefaultJournal)->Arg(kWAL)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(QueueRestore)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BareSelectParse)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(QueueMemory)->Iterations(1);

BENCHMARK_MAIN();
