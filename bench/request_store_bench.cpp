// The request store and queue against bare SQLite loops on the same disk.
//
//   SaveSideBySide             rows saved per second through saveObject on the
//                              db queue, taking turns batch by batch with a
//                              plain loop that runs the same exclusive-
//                              transaction insert of the same JSON, with the
//                              store's settings (WAL, synchronous FULL)
//   RestoreSideBySide          start-up over 100,000 stored rows (1,000 kept,
//                              the rest trimmed in one statement), taking
//                              turns with a bare "select *" and JSON parse of
//                              the same file
//   QueueMemory                resident and heap bytes per queued request,
//                              2,000 offered to a queue that holds its limit
//                              of 1,000 (the queue's own memory, without the
//                              store's page cache)
//
// The app folder is a fresh temporary folder (under TMPDIR) per run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <malloc.h>
#include <sqlite3.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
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

#include "bench_support.h"

namespace {

using bench_support::Folder;


using test_support::DocumentsFile;

using bench_support::MakeRequest;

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

using bench_support::Clock;
using bench_support::Median;
using bench_support::Seconds;

constexpr int kSaveBatch = 200;

// One batch of saves through the store, handed over at once and waited for.
double TimeStoreBatch(TovelAPISQLiteAdaptor& store) {
  std::vector<std::shared_ptr<TovelAPIRequest>> requests;
  for (int i = 0; i < kSaveBatch; ++i) requests.push_back(MakeRequest(i));
  const auto start = Clock::now();
  for (const auto& request : requests) store.saveObject(request);
  store.queue().waitUntilIdle();
  return Seconds(start, Clock::now());
}

// The same inserts in a plain loop: an exclusive transaction per row, the
// same statement and the same JSON bytes.
double TimeBareBatch(sqlite3* db, const std::string& json) {
  const auto start = Clock::now();
  for (int i = 0; i < kSaveBatch; ++i) {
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
  return Seconds(start, Clock::now());
}

// Store and bare loop take turns batch by batch, each on its own file in the
// same folder, so that both see the same disk at the same moments.
void SaveSideBySide(benchmark::State& state) {
  // The store keeps every file in WAL mode with full syncs; the plain loop
  // runs with the same.
  const Journal journal = kWAL;
  const std::string storeName = std::string("save-") + JournalName(journal) + ".db";
  const std::string barePath = DocumentsFile(std::string("bare-") + JournalName(journal) + ".db");
  PrepareFile(DocumentsFile(storeName), journal);
  PrepareFile(barePath, journal);
  auto store = TovelAPISQLiteAdaptor::create(storeName);
  sqlite3* db = nullptr;
  sqlite3_open(barePath.c_str(), &db);
  sqlite3_exec(db, "pragma synchronous=FULL", nullptr, nullptr, nullptr);
  const std::string json = RequestJSON();
  double storeSeconds = 0, bareSeconds = 0;
  std::vector<double> ratios;
  bool storeFirst = true;
  for (auto _ : state) {
    // Which goes first changes every time, so that neither always follows
    // the other's writes.
    double storeBatch = 0, bareBatch = 0;
    if (storeFirst) {
      storeBatch = TimeStoreBatch(*store);
      bareBatch = TimeBareBatch(db, json);
    } else {
      bareBatch = TimeBareBatch(db, json);
      storeBatch = TimeStoreBatch(*store);
    }
    storeFirst = !storeFirst;
    ratios.push_back(bareBatch / storeBatch);
    storeSeconds += storeBatch;
    bareSeconds += bareBatch;
    state.SetIterationTime(storeBatch);
  }
  sqlite3_close(db);
  const double rows = static_cast<double>(state.iterations()) * kSaveBatch;
  state.counters["store_rows_per_s"] = rows / storeSeconds;
  state.counters["bare_rows_per_s"] = rows / bareSeconds;
  state.counters["store_to_bare"] = bareSeconds / storeSeconds;
  // The disk's own pace varies from batch to batch; the median of the
  // batch-by-batch ratios is steadier than the ratio of the sums.
  state.counters["store_to_bare_median"] = Median(ratios);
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

// The copy is flushed to disk before the timed part, so that the restore's
// own flushes do not also pay for writing out the copy.
void CopyTemplate(const std::string& to) {
  std::filesystem::copy_file(RestoreTemplate(), to, std::filesystem::copy_options::overwrite_existing);
  int fd = ::open(to.c_str(), O_RDONLY);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// Start-up over the file: until the restore has been merged (the queue then
// hands out its requests), and until the trim statement that the merge hands
// to the db queue has also run.
void TimeRestore(const std::string& name, double& untilMerged, double& withTrim) {
  const bench_support::Restore restore = bench_support::RestoreUntilMerged(name);
  restore.store->callbackQueue().waitUntilIdle();
  restore.store->queue().waitUntilIdle();
  const auto end = Clock::now();
  const std::size_t kept = restore.queue->array().size();
  if (kept != 1000) std::fprintf(stderr, "the restore kept %zu requests\n", kept);
  untilMerged = Seconds(restore.started, restore.merged);
  withTrim = Seconds(restore.started, end);
}

double TimeBareSelectParse(const std::string& path) {
  const auto start = Clock::now();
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
  return Seconds(start, Clock::now());
}

// The queue's restore and the bare loop take turns, each over a fresh copy
// of the same file.
void RestoreSideBySide(benchmark::State& state) {
  double mergedSeconds = 0, trimSeconds = 0, bareSeconds = 0;
  std::vector<double> restoredRatios, trimmedRatios;
  for (auto _ : state) {
    double untilMerged = 0, withTrim = 0;
    CopyTemplate(DocumentsFile("restore.db"));
    TimeRestore("restore.db", untilMerged, withTrim);
    CopyTemplate(DocumentsFile("bare-restore.db"));
    const double bare = TimeBareSelectParse(DocumentsFile("bare-restore.db"));
    restoredRatios.push_back(untilMerged / bare);
    trimmedRatios.push_back(withTrim / bare);
    mergedSeconds += untilMerged;
    trimSeconds += withTrim;
    bareSeconds += bare;
    state.SetIterationTime(untilMerged);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["restored_ms"] = 1000 * mergedSeconds / n;
  state.counters["restored_and_trimmed_ms"] = 1000 * trimSeconds / n;
  state.counters["bare_ms"] = 1000 * bareSeconds / n;
  state.counters["restored_to_bare_median"] = Median(restoredRatios);
  state.counters["trimmed_to_bare_median"] = Median(trimmedRatios);
  state.SetLabel("100000 rows, 1000 kept");
}

std::size_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Offers the queue twice its limit, as a host that reports faster than the
// service takes them would, and divides by what the queue then holds (its
// limit: the rest were dropped and freed at once).
void QueueMemory(benchmark::State& state) {
  constexpr int kOffered = 2 * static_cast<int>(TovelAPIRequestQueue::kInitialQueueLimit);
  double residentPerRequest = 0, heapPerRequest = 0;
  std::size_t held = 0;
  for (auto _ : state) {
    state.PauseTiming();
    malloc_trim(0);
    const std::size_t residentBefore = ResidentBytes();
    const std::size_t heapBefore = mallinfo2().uordblks;
    state.ResumeTiming();
    auto queue = TovelAPIRequestQueue::init();
    for (int i = 0; i < kOffered; ++i) queue->enqueueRequest(MakeRequest(i));
    state.PauseTiming();
    held = queue->array().size();
    if (held != TovelAPIRequestQueue::kInitialQueueLimit) {
      state.SkipWithError(("the queue holds " + std::to_string(held) + " requests, not its limit").c_str());
      break;
    }
    residentPerRequest = (static_cast<double>(ResidentBytes()) - static_cast<double>(residentBefore)) / held;
    heapPerRequest = (static_cast<double>(mallinfo2().uordblks) - static_cast<double>(heapBefore)) / held;
    queue.reset();
    state.ResumeTiming();
  }
  state.counters["queued"] = static_cast<double>(held);
  state.counters["resident_bytes_per_request"] = residentPerRequest;
  state.counters["heap_bytes_per_request"] = heapPerRequest;
}

}  // namespace

BENCHMARK(SaveSideBySide)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);
BENCHMARK(RestoreSideBySide)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(QueueMemory)->Iterations(1);

BENCHMARK_MAIN();
