#include "netware/store.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace netware {

namespace {

const char kSchema[] = R"(
CREATE TABLE IF NOT EXISTS servers(
  name TEXT PRIMARY KEY, max_connections INTEGER NOT NULL,
  version INTEGER NOT NULL, subversion INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS volumes(
  server TEXT NOT NULL, name TEXT NOT NULL, host_dir TEXT NOT NULL,
  PRIMARY KEY(server, name));
CREATE TABLE IF NOT EXISTS objects(
  server TEXT NOT NULL, id INTEGER NOT NULL, name TEXT NOT NULL, type INTEGER NOT NULL,
  flags INTEGER NOT NULL, security INTEGER NOT NULL, PRIMARY KEY(server, id)) WITHOUT ROWID;
CREATE UNIQUE INDEX IF NOT EXISTS objects_by_name ON objects(server, name, type);
CREATE TABLE IF NOT EXISTS properties(
  server TEXT NOT NULL, object INTEGER NOT NULL, name TEXT NOT NULL,
  flags INTEGER NOT NULL, security INTEGER NOT NULL, PRIMARY KEY(server, object, name))
  WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS segments(
  server TEXT NOT NULL, object INTEGER NOT NULL, property TEXT NOT NULL,
  segment INTEGER NOT NULL, data BLOB NOT NULL,
  PRIMARY KEY(server, object, property, segment)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS trustees(
  server TEXT NOT NULL, volume TEXT NOT NULL, path TEXT NOT NULL, object INTEGER NOT NULL,
  rights INTEGER NOT NULL, PRIMARY KEY(server, volume, path, object));
CREATE TABLE IF NOT EXISTS entries(
  server TEXT NOT NULL, volume TEXT NOT NULL, path TEXT NOT NULL, number INTEGER NOT NULL,
  irm INTEGER NOT NULL DEFAULT 255, owner INTEGER NOT NULL DEFAULT 0,
  creation_date INTEGER, creation_time INTEGER,
  archive_date INTEGER NOT NULL DEFAULT 0, archive_time INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY(server, volume, path));
CREATE UNIQUE INDEX IF NOT EXISTS entries_by_number ON entries(server, number);
CREATE TABLE IF NOT EXISTS semaphores(
  server TEXT NOT NULL, handle INTEGER NOT NULL, name BLOB NOT NULL, value INTEGER NOT NULL,
  PRIMARY KEY(server, handle));
CREATE TABLE IF NOT EXISTS semaphore_opens(
  server TEXT NOT NULL, handle INTEGER NOT NULL, station TEXT NOT NULL,
  process INTEGER NOT NULL, opens INTEGER NOT NULL,
  host_pid INTEGER NOT NULL DEFAULT 0, host_started INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY(server, handle, station, process));
CREATE TABLE IF NOT EXISTS stations(
  name TEXT PRIMARY KEY, shell INTEGER NOT NULL, preferred INTEGER NOT NULL DEFAULT 0,
  primary_slot INTEGER NOT NULL DEFAULT 0, lock_mode INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS connections(
  station TEXT NOT NULL, slot INTEGER NOT NULL, server TEXT NOT NULL, number INTEGER NOT NULL,
  object INTEGER NOT NULL, login_time TEXT NOT NULL, PRIMARY KEY(station, slot));
CREATE UNIQUE INDEX IF NOT EXISTS connections_by_number ON connections(server, number);
CREATE TABLE IF NOT EXISTS drives(
  station TEXT NOT NULL, letter INTEGER NOT NULL, kind INTEGER NOT NULL,
  host_dir TEXT NOT NULL DEFAULT '', slot INTEGER NOT NULL DEFAULT 0,
  volume TEXT NOT NULL DEFAULT '', path TEXT NOT NULL DEFAULT '',
  local_dir TEXT NOT NULL DEFAULT '', PRIMARY KEY(station, letter));
CREATE TABLE IF NOT EXISTS shell_changes(
  station TEXT NOT NULL, host_pid INTEGER NOT NULL, host_started INTEGER NOT NULL,
  item TEXT NOT NULL, before TEXT NOT NULL, after TEXT NOT NULL,
  PRIMARY KEY(station, host_pid, host_started, item));
)";

// What a store made before programs' changes to the shell state were kept
// gets.
const char kShellChanges[] = R"(
CREATE TABLE IF NOT EXISTS shell_changes(
  station TEXT NOT NULL, host_pid INTEGER NOT NULL, host_started INTEGER NOT NULL,
  item TEXT NOT NULL, before TEXT NOT NULL, after TEXT NOT NULL,
  PRIMARY KEY(station, host_pid, host_started, item));
)";

bool IsBusy(int rc) {
  int primary = rc & 0xFF;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

// The cause of a failure as the host gave it where the host's call failed
// (a full disk, an I/O error), else as SQLite words it.
std::string ErrorText(sqlite3* db, int rc) {
  int primary = rc & 0xFF;
  int host_error = db ? sqlite3_system_errno(db) : 0;
  // A write the disk had no room for leaves no error number behind.
  if (host_error == 0 && primary == SQLITE_FULL) host_error = ENOSPC;
  if (host_error != 0 &&
      (primary == SQLITE_IOERR || primary == SQLITE_FULL || primary == SQLITE_CANTOPEN)) {
    return std::strerror(host_error);
  }
  return db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
}

}  // namespace

Query::Query(Store& store, sqlite3_stmt* stmt, const char* sql)
    : store_(store), stmt_(stmt), sql_(sql) {}

Query::~Query() {
  if (!stmt_) return;
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  store_.cache_.emplace(sql_, stmt_);
}

Query& Query::Bind(std::int64_t value) {
  if (stmt_) sqlite3_bind_int64(stmt_, next_++, value);
  return *this;
}

Query& Query::Bind(const std::string& value) {
  if (stmt_) sqlite3_bind_text(stmt_, next_++, value.data(), int(value.size()), SQLITE_TRANSIENT);
  return *this;
}

Query& Query::BindBlob(const std::vector<std::uint8_t>& value) {
  if (stmt_) {
    sqlite3_bind_blob(stmt_, next_++, value.empty() ? "" : static_cast<const void*>(value.data()),
                      int(value.size()), SQLITE_TRANSIENT);
  }
  return *this;
}

int Query::StepCode() {
  if (!stmt_) return SQLITE_ERROR;
  int rc = sqlite3_step(stmt_);
  done_ = true;
  return rc == SQLITE_DONE || rc == SQLITE_ROW ? SQLITE_OK : rc;
}

bool Query::Step() {
  if (!stmt_ || done_) return false;
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  done_ = true;
  if (rc != SQLITE_DONE) store_.NoteError(rc);
  return false;
}

std::int64_t Query::Int(int column) const { return sqlite3_column_int64(stmt_, column); }

std::string Query::Text(int column) const {
  const unsigned char* text = sqlite3_column_text(stmt_, column);
  return text ? std::string(reinterpret_cast<const char*>(text),
                            std::size_t(sqlite3_column_bytes(stmt_, column)))
              : std::string();
}

std::vector<std::uint8_t> Query::Blob(int column) const {
  const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
  int size = sqlite3_column_bytes(stmt_, column);
  return data ? std::vector<std::uint8_t>(data, data + size) : std::vector<std::uint8_t>();
}

const std::uint8_t* Query::BlobBytes(int column, std::size_t* size) const {
  const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
  *size = data ? std::size_t(sqlite3_column_bytes(stmt_, column)) : 0;
  return data;
}

bool Query::IsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

std::unique_ptr<Store> Store::Open(const std::string& path, bool create, std::string* error,
                                   int busy_wait_ms) {
  std::unique_ptr<Store> store(new Store());
  if (busy_wait_ms > 0) store->busy_wait_ms_ = busy_wait_ms;
  int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
  int rc = sqlite3_open_v2(path.c_str(), &store->db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    if (error) *error = ErrorText(store->db_, rc);
    return nullptr;
  }
  store->path_ = path;
  std::error_code ec;
  store->absolute_path_ = std::filesystem::absolute(path, ec).string();
  if (ec) store->absolute_path_ = path;
  // Switching to WAL needs the database for a moment; another process
  // doing the same is waited out.
  auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(store->busy_wait_ms_);
  for (;;) {
    rc = sqlite3_exec(store->db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    if (!IsBusy(rc) || std::chrono::steady_clock::now() >= deadline) break;
    usleep(20000);
  }
  if (rc != SQLITE_OK) {
    if (error) *error = IsBusy(rc) ? store->BusyText() : ErrorText(store->db_, rc);
    return nullptr;
  }
  sqlite3_exec(store->db_, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
  // A run over every user of a large site reads each page once, and a
  // transaction that writes them all keeps them in memory until it commits
  // (the cache grows only as far as a run needs it).
  sqlite3_exec(store->db_, "PRAGMA cache_size=-65536", nullptr, nullptr, nullptr);
  // What a savepoint must be able to take back (every operation inside a
  // batch is one) is kept in memory, not written to a file page by page.
  sqlite3_exec(store->db_, "PRAGMA temp_store=MEMORY", nullptr, nullptr, nullptr);
  // The file as it was opened: the data version check compares the path
  // against it.
  struct stat st {};
  if (stat(store->absolute_path_.c_str(), &st) != 0) {
    if (error) *error = std::strerror(errno);
    return nullptr;
  }
  store->dev_ = st.st_dev;
  store->ino_ = st.st_ino;
  // A store that has its tables is only read here, so that it opens while
  // another process holds it for writing.
  bool has_schema = false;
  bool ok = store->Transact(false, [&] {
    Query q = store->Sql("SELECT count(*) FROM sqlite_master WHERE name = 'stations'");
    has_schema = q.Step() && q.Int(0) != 0;
  });
  // A store made before opens knew their host process gets the columns,
  // and one made before shell changes were kept gets their table.
  bool old_opens = false, old_shell = false;
  if (ok && has_schema) {
    ok = store->Transact(false, [&] {
      Query q = store->Sql(
          "SELECT count(*) FROM pragma_table_info('semaphore_opens') WHERE name = 'host_pid'");
      old_opens = q.Step() && q.Int(0) == 0;
      Query t = store->Sql("SELECT count(*) FROM sqlite_master WHERE name = 'shell_changes'");
      old_shell = t.Step() && t.Int(0) == 0;
    });
  }
  if (ok && old_shell) {
    ok = store->Transact(true, [&] {
      char* message = nullptr;
      int rc = sqlite3_exec(store->db_, kShellChanges, nullptr, nullptr, &message);
      if (rc != SQLITE_OK) store->NoteError(rc);
      sqlite3_free(message);
    });
  }
  if (ok && old_opens) {
    ok = store->Transact(true, [&] {
      char* message = nullptr;
      int rc = sqlite3_exec(store->db_,
                            "ALTER TABLE semaphore_opens ADD COLUMN host_pid INTEGER NOT NULL "
                            "DEFAULT 0; ALTER TABLE semaphore_opens ADD COLUMN host_started "
                            "INTEGER NOT NULL DEFAULT 0;",
                            nullptr, nullptr, &message);
      if (rc != SQLITE_OK) store->NoteError(rc);
      sqlite3_free(message);
    });
  }
  if (ok && !has_schema) {
    if (create) {
      ok = store->Transact(true, [&] {
        char* message = nullptr;
        int schema_rc = sqlite3_exec(store->db_, kSchema, nullptr, nullptr, &message);
        if (schema_rc != SQLITE_OK) store->NoteError(schema_rc);
        sqlite3_free(message);
      });
    } else {
      ok = false;
      store->last_error_ = "not a network store";
    }
  }
  if (!ok) {
    if (error) *error = store->last_error_;
    return nullptr;
  }
  store->FindWalIndex();
  return store;
}

Store::~Store() {
  // What is kept may hold a statement (a scan), which goes back to the
  // cache as it ends: it ends first, and every statement is finalized.
  ForgetDerived();
  for (auto& entry : cache_) sqlite3_finalize(entry.second);
  if (db_) sqlite3_close(db_);
}

void Store::NoteError(int rc) {
  if (IsBusy(rc)) {
    busy_ = true;
  } else {
    failed_ = true;
    last_error_ = ErrorText(db_, rc);
  }
}

void Store::Trouble() {
  if (trouble_) trouble_(last_error_);
}

bool Store::SameFile() {
  if (replaced_) return false;
  struct stat st {};
  bool gone = stat(absolute_path_.c_str(), &st) != 0;
  if (!gone && st.st_dev == dev_ && st.st_ino == ino_) return true;
  replaced_ = true;
  last_error_ = gone ? "deleted since this program opened it"
                     : "replaced by another file since this program opened it";
  Trouble();
  return false;
}

// The data version outside a transaction is asked at every DOS call on a
// network path, so its usual answer, "nothing has changed", must cost
// little. PRAGMA data_version opens a read transaction (a lock and an
// unlock of the WAL-index and a look at the database file's size); the
// WAL-index header answers the same question without a system call.
//
// In WAL mode every connection of every process maps the WAL-index (the
// "-shm" file) as shared memory, and holds the database shared while it
// is attached, so that the WAL-index is neither deleted nor rebuilt from
// nothing while this connection is open, and the database cannot leave
// WAL mode. Its first 96 bytes are two copies of the WAL-index header,
// which each commit of any connection rewrites before its COMMIT returns:
// among its fields a counter that goes up by one with each transaction,
// the number of valid frames, the last frame's checksum and the WAL's
// salts (which change when the WAL is reset and begins again). A copy
// taken just before the data version was last read, that the memory still
// matches word for word, therefore proves that nobody has committed since,
// and so that the version is unchanged. Whatever differs (a commit, a
// commit of this connection, a reset, a header half written by a writer at
// work, a recovery) reads the version again. The memory is SQLite's own
// mapping for this connection, which lives as long as the connection: a
// mapping of our own would need a descriptor of the file, and closing it
// would drop the locks that SQLite holds on that file for this process.
void Store::FindWalIndex() {
  wal_index_ = nullptr;
  std::string mode;
  {
    Query q = Sql("PRAGMA journal_mode");
    if (q.Step()) mode = q.Text(0);
  }
  std::string locking;
  {
    Query q = Sql("PRAGMA locking_mode");
    if (q.Step()) locking = q.Text(0);
  }
  // Exclusive locking keeps the WAL-index in private memory.
  if (mode != "wal" || locking != "normal") return;
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file ||
      !file->pMethods || file->pMethods->iVersion < 2 || !file->pMethods->xShmMap) {
    return;
  }
  // The first 32 KB region, which the connection mapped at its first read;
  // asked not to extend the file, it only hands back that mapping.
  volatile void* region = nullptr;
  if (file->pMethods->xShmMap(file, 0, 32768, 0, &region) != SQLITE_OK || !region) return;
  wal_index_ = static_cast<const volatile std::uint32_t*>(region);
}

void Store::CopyWalIndexHeader() {
  for (int i = 0; i < kWalIndexHeaderWords; ++i) wal_index_seen_[i] = wal_index_[i];
  std::atomic_thread_fence(std::memory_order_acquire);
}

bool Store::WalIndexUnchanged() const {
  std::atomic_thread_fence(std::memory_order_acquire);
  for (int i = 0; i < kWalIndexHeaderWords; ++i) {
    if (wal_index_[i] != wal_index_seen_[i]) return false;
  }
  return true;
}

std::int64_t Store::DataVersion() {
  // Inside a transaction nothing another process commits is seen: the
  // first answer in it holds for the rest of it.
  if (depth_ > 0 && version_in_transaction_ >= 0) return version_in_transaction_;
  // The path is looked at every time: a store made anew has a WAL-index
  // of its own, which this connection never sees change.
  if (!SameFile()) return -1;
  bool outside = depth_ == 0 && wal_index_;
  if (outside && version_seen_ >= 0 && WalIndexUnchanged()) return version_seen_;
  if (outside) CopyWalIndexHeader();
  Query q = Sql("PRAGMA data_version");
  std::int64_t version = q.Step() ? q.Int(0) : -1;
  if (depth_ > 0) {
    version_in_transaction_ = version;
  } else {
    version_seen_ = outside ? version : -1;
  }
  return version;
}

int Store::Exec(const char* sql) {
  Query q = Sql(sql);
  if (!q.Prepared()) return SQLITE_ERROR;
  return q.StepCode();
}

Query Store::Sql(const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  // The same pointer may have been another text once (a text that was not
  // a constant): only a statement of this very text is taken.
  auto [first, last] = cache_.equal_range(sql);
  for (auto it = first; it != last; ++it) {
    if (std::strcmp(sqlite3_sql(it->second), sql) == 0) {
      stmt = it->second;
      cache_.erase(it);
      break;
    }
  }
  if (!stmt) {
    int rc = sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr);
    if (rc != SQLITE_OK) {
      NoteError(rc);
      stmt = nullptr;
    }
  }
  return Query(*this, stmt, sql);
}

int Store::Changes() const { return sqlite3_changes(db_); }

bool Store::Transact(bool write, const std::function<void()>& body) {
  return Run(write, body) == Outcome::kDone;
}

void Store::RunBody(const std::function<void()>& body, Nesting nesting) {
  ++depth_;
  try {
    body();
  } catch (...) {
    --depth_;
    ForgetDerived();
    if (nesting == Nesting::kSavepoint) {
      Exec("ROLLBACK TO nested");
      Exec("RELEASE nested");
    } else if (nesting == Nesting::kTransaction) {
      Exec("ROLLBACK");
    }
    throw;
  }
  --depth_;
}

Store::Outcome Store::Run(bool write, const std::function<void()>& body, int wait_ms) {
  if (replaced_) return Outcome::kFailed;
  if (depth_ > 0) return RunNested(write, body);
  bool full_wait = wait_ms < 0;
  if (wait_ms < 0) wait_ms = busy_wait_ms_;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  for (int attempt = 0;; ++attempt) {
    busy_ = false;
    failed_ = false;
    abandoned_ = false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    sqlite3_busy_timeout(db_, int(std::max<std::int64_t>(left.count(), 0)));
    // The statements that steer a transaction are prepared once, as the
    // others are, not at each transaction.
    int rc = Exec(write ? "BEGIN IMMEDIATE" : "BEGIN");
    if (rc == SQLITE_OK) {
      // The version in this transaction's view of the store: what earlier
      // transactions worked out still holds when it is the one they saw
      // (nobody else has committed since; this connection's own commits
      // leave it as it is).
      std::int64_t version = -1;
      {
        Query q = Sql("PRAGMA data_version");
        if (q.Step()) version = q.Int(0);
      }
      version_in_transaction_ = -1;
      if (version < 0 || version != derived_version_) ForgetDerived();
      derived_version_ = -1;
      RunBody(body, Nesting::kTransaction);
      if (abandoned_ && !busy_ && !failed_) {
        ForgetDerived();
        Exec("ROLLBACK");
        abandoned_ = false;
        return Outcome::kAbandoned;
      }
      if (!busy_ && !failed_) {
        // What was kept for this transaction only goes first (a statement
        // held open for its later steps ends before the commit).
        for (const auto& [group, key] : for_transaction_) {
          auto g = derived_.find(group);
          if (g == derived_.end()) continue;
          auto it = g->second.find(key);
          if (it != g->second.end() && !it->second.lasting) g->second.erase(it);
          if (g->second.empty()) derived_.erase(g);
        }
        for_transaction_.clear();
        rc = Exec("COMMIT");
        if (rc == SQLITE_OK) {
          derived_version_ = version;
          return Outcome::kDone;
        }
        NoteError(rc);
      }
      ForgetDerived();
      Exec("ROLLBACK");
    } else {
      NoteError(rc);
    }
    // A transaction that failed may have left the connection's view of
    // the store reset: the next data version is read, not reasoned.
    ForgetVersion();
    if (failed_) {
      Trouble();
      return Outcome::kFailed;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      last_error_ = BusyText();
      if (full_wait) Trouble();
      return Outcome::kBusy;
    }
    usleep(useconds_t(2000 + 1000 * (attempt % 10)));
  }
}

// A transaction inside a running one: a savepoint, so that its failure
// undoes only its own changes.
Store::Outcome Store::RunNested(bool write, const std::function<void()>& body) {
  bool outer_busy = busy_, outer_failed = failed_, outer_abandoned = abandoned_;
  busy_ = failed_ = abandoned_ = false;
  Outcome outcome = Outcome::kDone;
  // A body that only reads changes nothing that a savepoint would have to
  // take back.
  int rc = write ? Exec("SAVEPOINT nested") : SQLITE_OK;
  if (rc != SQLITE_OK) {
    NoteError(rc);
  } else {
    RunBody(body, write ? Nesting::kSavepoint : Nesting::kReading);
    if (busy_ || failed_ || abandoned_) {
      ForgetDerived();
      if (write) Exec("ROLLBACK TO nested");
    }
    if (write) Exec("RELEASE nested");
  }
  if (busy_) outcome = Outcome::kBusy;
  if (failed_) {
    outcome = Outcome::kFailed;
    Trouble();
  } else if (abandoned_ && !busy_) {
    outcome = Outcome::kAbandoned;
  }
  abandoned_ = outer_abandoned;
  busy_ = outer_busy;
  failed_ = outer_failed;
  return outcome;
}

std::string Store::BusyText() const {
  char waited[32];
  std::snprintf(waited, sizeof waited, "%g", busy_wait_ms_ / 1000.0);
  return std::string("busy: another process holds it (waited ") + waited + " s)";
}

}  // namespace netware
