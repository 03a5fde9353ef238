#include "keychain_reader.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>

#include <cerrno>
#include <cstring>
#include <utility>

namespace platform {

using namespace keychain_detail;

namespace {

// Enough different lookups for any app (each asks for a few items); past it
// the kept answers start over rather than grow without end.
constexpr std::size_t kMaxAnswers = 64;

bool SameQuery(const KeychainQuery& a, const KeychainQuery& b) {
  return a.itemClass == b.itemClass && a.service == b.service && a.accessGroup == b.accessGroup &&
         a.account == b.account && a.synchronizable == b.synchronizable;
}

// Whether commits of a file with this header always change its change
// counter: an SQLite database in a rollback-journal mode (read and write
// versions 1), or a file that has no database in it yet (all zero).
bool CounterTracksCommits(const std::array<unsigned char, 28>& header) {
  static constexpr char kMagic[] = "SQLite format 3";  // and its NUL: 16 bytes
  if (std::memcmp(header.data(), kMagic, sizeof kMagic) == 0) return header[18] == 1 && header[19] == 1;
  for (unsigned char byte : header) {
    if (byte != 0) return false;
  }
  return true;
}

}  // namespace

namespace {

// Counts the forks that made this process, so that a reader can tell a
// connection opened before the fork without asking the kernel for its pid at
// every lookup.
std::atomic<unsigned> forkGeneration{0};

void CountFork() { forkGeneration.fetch_add(1, std::memory_order_relaxed); }

unsigned ForkGeneration() {
  static const bool counting = [] { return ::pthread_atfork(nullptr, nullptr, CountFork) == 0; }();
  (void)counting;
  return forkGeneration.load(std::memory_order_relaxed);
}

}  // namespace

KeychainReader::KeychainReader(std::string path) : path_(std::move(path)) { ForkGeneration(); }

KeychainReader::~KeychainReader() { close(); }

KeychainStatus KeychainReader::open(const struct stat& file) {
  if (KeychainStatus status = Connect(path_, &db_); status != KeychainStatus::Success) {
    close();
    return status;
  }
  owner_ = ForkGeneration();
  opened_ = FileState{};
  opened_.device = file.st_dev;
  opened_.inode = file.st_ino;
  return KeychainStatus::Success;
}

void KeychainReader::close() {
  keeping_ = false;
  answers_.clear();
  if (!db_) return;
  if (owner_ == ForkGeneration()) {
    tableExists_.finalize();
    select_.finalize();
    sqlite3_close_v2(db_);
  } else {
    // A connection opened by the parent of a forked child belongs to the
    // parent: the child leaves it as it is and never uses it.
    (void)tableExists_.release();
    (void)select_.release();
  }
  db_ = nullptr;
}

bool KeychainReader::readHeader(FileState& state) const {
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file ||
      !file->pMethods) {
    return false;
  }
  state.device = opened_.device;
  state.inode = opened_.inode;
  // A file shorter than the header reads as zeros beyond its end.
  const int rc = file->pMethods->xRead(file, state.header.data(), static_cast<int>(state.header.size()), 0);
  return rc == SQLITE_OK || rc == SQLITE_IOERR_SHORT_READ;
}

const KeychainReader::Answer* KeychainReader::kept(const KeychainQuery& query) const {
  for (const Answer& answer : answers_) {
    if (SameQuery(answer.query, query)) return &answer;
  }
  return nullptr;
}

KeychainStatus KeychainReader::failSqlite(int rc, const char* what) {
  const KeychainStatus status = LogSqliteFailure(db_, rc, what, path_);
  // The next lookup starts from a new connection, as after any failure.
  close();
  return status;
}

KeychainStatus KeychainReader::find(const KeychainQuery& query, const std::vector<std::string>& groups,
                                    KeychainItem& found) {
  std::lock_guard guard(mutex_);
  // No store: nothing to find, and a lookup makes no file.
  struct stat file {};
  if (::stat(path_.c_str(), &file) != 0) {
    const int error = errno;
    close();
    if (error == ENOENT) return KeychainStatus::ItemNotFound;
    return LogStoreFailure("cannot reach the store", path_, std::strerror(error));
  }
  if (db_ && (owner_ != ForkGeneration() || opened_.device != file.st_dev || opened_.inode != file.st_ino)) close();
  if (!db_) {
    if (KeychainStatus status = open(file); status != KeychainStatus::Success) return status;
  }

  FileState now;
  if (keeping_ && readHeader(now) && now == keptState_) {
    if (const Answer* answer = kept(query)) {
      if (answer->status == KeychainStatus::Success) found = answer->item;
      return answer->status;
    }
  }

  FileState state;
  bool stateKnown = false;
  const KeychainStatus status = readStore(query, groups, found, state, stateKnown);
  if (status != KeychainStatus::Success && status != KeychainStatus::ItemNotFound) return status;
  if (!stateKnown || !CounterTracksCommits(state.header)) {
    keeping_ = false;
    answers_.clear();
    return status;
  }
  if (!keeping_ || !(state == keptState_) || answers_.size() >= kMaxAnswers) {
    answers_.clear();
    keptState_ = state;
    keeping_ = true;
  }
  answers_.push_back(Answer{query, status, status == KeychainStatus::Success ? found : KeychainItem{}});
  return status;
}

KeychainStatus KeychainReader::readStore(const KeychainQuery& query, const std::vector<std::string>& groups,
                                         KeychainItem& found, FileState& state, bool& stateKnown) {
  // One read transaction: the shared lock that its first statement takes
  // holds every writer off until the end, so the header read under it names
  // the state that the statements see.
  int rc = sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return failSqlite(rc, "cannot read the store");
  auto end = [&] {
    if (db_ && sqlite3_get_autocommit(db_) == 0) sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
  };

  if (!tableExists_.get()) rc = tableExists_.prepare(db_, kTableExists);
  if (rc == SQLITE_OK) {
    sqlite3_reset(tableExists_.get());
    rc = sqlite3_step(tableExists_.get());
  }
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
    end();
    return failSqlite(rc, "cannot read the store");
  }
  stateKnown = readHeader(state);
  // An empty file, or one whose table no write has made yet, holds no items.
  if (rc == SQLITE_DONE) {
    sqlite3_reset(tableExists_.get());
    end();
    return KeychainStatus::ItemNotFound;
  }
  sqlite3_reset(tableExists_.get());

  rc = select_.get() ? SQLITE_OK : select_.prepare(db_, kSelect);
  // One statement per group, in the order the app reaches them, so that the
  // app's own item wins over a shared one of the same name.
  for (const auto& group : groups) {
    if (rc != SQLITE_OK) break;
    sqlite3_reset(select_.get());
    rc = select_.bindMatch(query, group);
    if (rc == SQLITE_OK) rc = sqlite3_step(select_.get());
    if (rc == SQLITE_DONE) {
      rc = SQLITE_OK;
      continue;
    }
    if (rc != SQLITE_ROW) break;

    found = KeychainItem{};
    found.itemClass = query.itemClass;
    found.accessGroup = group;
    found.service = select_.columnText(0);
    found.account = select_.columnText(1);
    found.value = select_.columnData(2);
    found.accessibility = select_.columnText(3);
    found.synchronizable = sqlite3_column_int(select_.get(), 4) != 0;
    sqlite3_reset(select_.get());
    end();
    return KeychainStatus::Success;
  }
  if (select_.get()) sqlite3_reset(select_.get());
  if (rc != SQLITE_OK) {
    end();
    return failSqlite(rc, "cannot read the store");
  }
  end();
  return KeychainStatus::ItemNotFound;
}

}  // namespace platform
