// The lookups of one keychain: one connection to the store file, kept open,
// and the answers of earlier lookups, kept for as long as the file is
// unchanged. Internal to the keychain.
//
// A lookup first makes sure the file is the one the connection has open (a
// stat of its path) and reads the first bytes of its header (one pread). The
// header holds SQLite's file change counter, which every committed write
// transaction of the store changes, from this process or any other. While
// the file and its header are as they were at the last real read, an answer
// that read gave is answered again; otherwise the lookup reads the store, in
// a read transaction, and takes the header again under its lock, so that the
// answers it keeps belong to exactly that state of the file. A file that
// SQLite keeps in another journal mode (WAL, where commits need not change
// the counter) is read anew at every lookup.
//
// Only lookups that succeed or find nothing are kept; a failure is read (and
// logged) again at the next lookup. In a forked child the parent's connection
// is left untouched and a new one is opened.
//
// Thread-safe: lookups from several threads take turns.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <platform/security/keychain.h>

#include "keychain_sqlite.h"

namespace platform {

class KeychainReader {
 public:
  explicit KeychainReader(std::string path);
  ~KeychainReader();
  KeychainReader(const KeychainReader&) = delete;
  KeychainReader& operator=(const KeychainReader&) = delete;

  // The first item that matches the query in the groups, searched in their
  // order. Success (with `found` set), ItemNotFound, or the store's failure.
  KeychainStatus find(const KeychainQuery& query, const std::vector<std::string>& groups, KeychainItem& found);

 private:
  // What identifies one state of the file: the file itself and its header up
  // to and including the change counter.
  struct FileState {
    dev_t device = 0;
    ino_t inode = 0;
    std::array<unsigned char, 28> header{};
    bool operator==(const FileState&) const = default;
  };
  struct Answer {
    KeychainQuery query;
    KeychainStatus status;
    KeychainItem item;
  };

  KeychainStatus open(const struct stat& file);
  void close();
  bool readHeader(FileState& state) const;
  KeychainStatus readStore(const KeychainQuery& query, const std::vector<std::string>& groups, KeychainItem& found,
                           FileState& state, bool& stateKnown);
  KeychainStatus failSqlite(int rc, const char* what);
  const Answer* kept(const KeychainQuery& query) const;

  std::mutex mutex_;
  const std::string path_;
  sqlite3* db_ = nullptr;
  keychain_detail::Statement tableExists_;
  keychain_detail::Statement select_;
  unsigned owner_ = 0;   // the fork generation of the process that opened db_
  FileState opened_;     // device and inode of the file db_ has open
  bool keeping_ = false; // whether answers_ belong to keptState_
  FileState keptState_;
  std::vector<Answer> answers_;
};

}  // namespace platform
