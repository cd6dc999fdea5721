// The store of the simulated network: one SQLite database in WAL mode,
// one transaction per operation. Several processes (stations, programs,
// the set-up tool) use it at once. Readers never wait; a writer waits for
// another process's write to end, but only for a bounded time: a store
// that another process holds for longer is busy, which the operations
// answer as a server whose bindery or directory is locked.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace netware {

class Store;

// One prepared statement of a transaction: bind, then step through rows.
class Query {
 public:
  Query(Store& store, sqlite3_stmt* stmt, const char* sql);
  ~Query();
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;
  Query& Bind(std::int64_t value);
  Query& Bind(const std::string& value);
  Query& Bind(const char* value) { return Bind(std::string(value)); }
  Query& BindBlob(const std::vector<std::uint8_t>& value);
  // Runs to the next row: true while there is one.
  bool Step();
  bool Prepared() const { return stmt_ != nullptr; }
  // One step, its result code (SQLITE_OK for a row or the end) noted
  // nowhere: for the statements that steer a transaction.
  int StepCode();
  // Runs a statement that gives no rows.
  void Run() {
    while (Step()) {
    }
  }
  std::int64_t Int(int column) const;
  std::string Text(int column) const;
  std::vector<std::uint8_t> Blob(int column) const;
  // The bytes of a blob column where the row holds them, valid until the
  // next step: for looking through many rows without copying each.
  const std::uint8_t* BlobBytes(int column, std::size_t* size) const;
  bool IsNull(int column) const;

 private:
  Store& store_;
  sqlite3_stmt* stmt_;
  const char* sql_;  // as the statement was asked for: its key in the cache
  int next_ = 1;
  bool done_ = false;
};

class Store {
 public:
  // Opens the database; create: make it and its schema when missing.
  // busy_wait_ms: how long a transaction waits for another process (0: the
  // default). nullptr with *error set when it cannot be opened.
  static std::unique_ptr<Store> Open(const std::string& path, bool create, std::string* error,
                                     int busy_wait_ms = 0);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // How long a transaction waits for another process's write to end, unless
  // set otherwise. Our own transactions hold the store for milliseconds
  // (the set-up tool commits a long description in pieces of a few tens of
  // milliseconds), so a store held for longer than this is stuck, not
  // busy: the operation fails within seconds instead of waiting on.
  static constexpr int kBusyWaitMs = 5000;

  // kAbandoned: the body called Abandon(), and nothing of it stays.
  enum class Outcome { kDone, kBusy, kFailed, kAbandoned };
  // Runs body in one transaction (write: taken for writing at once, so
  // that it never has to upgrade) and commits it. When another process
  // holds the database, the whole body runs again after a pause, for at
  // most wait_ms in all (the store's busy wait when negative; kBusy after
  // that). Inside a running transaction the body runs as a savepoint of it;
  // a body that only reads (write false) runs as a part of it, having
  // nothing to take back.
  Outcome Run(bool write, const std::function<void()>& body, int wait_ms = -1);
  // Run, true when done.
  bool Transact(bool write, const std::function<void()>& body);
  // Inside a body: its transaction (or savepoint) is rolled back instead of
  // committed.
  void Abandon() { abandoned_ = true; }
  // Inside a body: whether it runs inside a larger transaction (a batch),
  // where later operations may go on from what it leaves.
  bool Nested() const { return depth_ > 1; }

  // Changes whenever another connection has committed a change since the
  // last call; -1 when it cannot be read. It is also the check that the
  // store's path still names the file that was opened: a store deleted or
  // made anew under the program is replaced, and from then on every
  // transaction fails (the program is not to go on in a file that nobody
  // reads). Outside a transaction it costs one stat of the path while
  // nothing has been committed since the last call (see WalIndexUnchanged).
  std::int64_t DataVersion();
  bool Replaced() const { return replaced_; }

  // Called with the cause (LastError()) when a transaction fails or a
  // store stays busy for the whole of its wait, and when the store is
  // found replaced.
  void SetTroubleHook(std::function<void(const std::string&)> hook) {
    trouble_ = std::move(hook);
  }

  // What a transaction has worked out from the store's data and keeps for
  // its later steps (the slots of large sets), by group (an object, say)
  // and key in the group. It is dropped when the transaction ends or a
  // part of it is rolled back; whoever changes the data it was worked out
  // from drops it. What is costly to work out again (kLasting: the slots
  // of a large set, a caller's level, an object looked up) outlives a
  // transaction that commits, for as long as no other connection commits:
  // the next transaction keeps it only when it finds the data version
  // that the one before it found. Look-ups take the same time however much
  // is kept.
  enum class Keeping { kTransaction, kLasting };
  template <class T>
  std::shared_ptr<T> Derived(const std::string& group, const std::string& key) const {
    auto g = derived_.find(group);
    if (g == derived_.end()) return nullptr;
    auto it = g->second.find(key);
    return it == g->second.end() ? nullptr : std::static_pointer_cast<T>(it->second.value);
  }
  void Keep(const std::string& group, const std::string& key, std::shared_ptr<void> value,
            Keeping keeping = Keeping::kTransaction) {
    if (depth_ == 0) return;
    bool lasting = keeping == Keeping::kLasting;
    derived_[group][key] = Kept{std::move(value), lasting};
    if (!lasting) for_transaction_.emplace_back(group, key);
  }
  void Drop(const std::string& group, const std::string& key) {
    auto g = derived_.find(group);
    if (g != derived_.end()) g->second.erase(key);
  }
  // Drops the whole group.
  void DropAll(const std::string& group) { derived_.erase(group); }

  // A statement of the running transaction.
  Query Sql(const char* sql);
  // The rows that the last statement to change any inserted, changed or
  // deleted.
  int Changes() const;

  // Set by Query when a step failed; the transaction is then retried
  // (busy) or abandoned (other errors).
  void NoteError(int rc);
  const std::string& LastError() const { return last_error_; }
  // The file of the store.
  const std::string& Path() const { return path_; }

 private:
  Store() = default;
  Outcome RunNested(bool write, const std::function<void()>& body);
  std::string BusyText() const;
  // Runs body; should it end the program (an exception), the transaction
  // or savepoint is rolled back first (a reading body inside a transaction
  // has none of its own).
  enum class Nesting { kTransaction, kSavepoint, kReading };
  void RunBody(const std::function<void()>& body, Nesting nesting);
  bool SameFile();
  void Trouble();
  // The WAL-index header: where it is, a copy of it, and whether it still
  // reads as copied (see store.cpp).
  void FindWalIndex();
  void CopyWalIndexHeader();
  bool WalIndexUnchanged() const;
  void ForgetVersion() { version_seen_ = -1; }
  void ForgetDerived() {
    derived_.clear();
    for_transaction_.clear();
  }
  // A statement that steers the transaction (begin, commit, savepoints),
  // prepared once.
  int Exec(const char* sql);
  sqlite3* db_ = nullptr;
  std::string path_;
  std::string absolute_path_;  // path_ as the check finds it whatever the working directory
  dev_t dev_ = 0;              // the file that was opened
  ino_t ino_ = 0;
  bool replaced_ = false;
  std::int64_t version_in_transaction_ = -1;
  // The WAL-index header as SQLite maps it for this connection (nullptr
  // when it is not to be had), the copy taken just before the last data
  // version read outside a transaction, and that version (-1: none to go
  // by).
  static constexpr int kWalIndexHeaderWords = 24;  // its two 48-byte copies
  const volatile std::uint32_t* wal_index_ = nullptr;
  std::uint32_t wal_index_seen_[kWalIndexHeaderWords] = {};
  std::int64_t version_seen_ = -1;
  std::function<void(const std::string&)> trouble_;
  int depth_ = 0;
  struct Kept {
    std::shared_ptr<void> value;
    bool lasting = false;
  };
  std::unordered_map<std::string, std::unordered_map<std::string, Kept>> derived_;
  // The keys kept for the running transaction only (some may have gone,
  // or been kept again to last), dropped when it commits.
  std::vector<std::pair<std::string, std::string>> for_transaction_;
  // The data version that the lasting part of derived_ was worked out at,
  // -1 when it is not to be kept (the transaction that used it last did
  // not commit).
  std::int64_t derived_version_ = -1;
  int busy_wait_ms_ = kBusyWaitMs;
  // Prepared statements not in use, by the text they were asked for with
  // (the program's own constant texts): a look-up costs a hash of the
  // pointer and a comparison of the text, however many there are.
  std::unordered_multimap<const char*, sqlite3_stmt*> cache_;
  bool busy_ = false;
  bool failed_ = false;
  bool abandoned_ = false;
  std::string last_error_;
  friend class Query;
};

}  // namespace netware
