#pragma once
// Reads of a SQLite file that fail on demand, the way a disk or a lock held elsewhere makes
// them fail: while installed, this is SQLite's default file system, passing everything to the
// real one, except that the next `n` attempts to take a shared lock (which every read needs
// before it reads a byte, a write's included: on the file itself with a rollback journal, in
// the write-ahead log's index with one) fail with an I/O error. Install it before opening
// the file and close it before this goes; one at a time.
#include <sqlite3.h>

#include <cstring>

class FailingReads {
  public:
    FailingReads() {
        _real = sqlite3_vfs_find(nullptr);
        _vfs = *_real;
        _vfs.zName = "failing-reads";
        _vfs.szOsFile = static_cast<int>(sizeof(File)) + _real->szOsFile;
        _vfs.pAppData = this;
        _vfs.xOpen = Open;
        sqlite3_vfs_register(&_vfs, 1);
    }
    ~FailingReads() {
        sqlite3_vfs_unregister(&_vfs);
        sqlite3_vfs_register(_real, 1);
    }
    FailingReads(const FailingReads&) = delete;
    FailingReads& operator=(const FailingReads&) = delete;

    void FailNext(int n) { _failures = n; }
    // Attempts armed by FailNext that have not been met yet.
    int pending() const { return _failures; }

  private:
    struct File {
        sqlite3_file base;
        sqlite3_file* real;
        FailingReads* owner;
    };

    static sqlite3_file* Real(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }

    static int Open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags,
                    int* outFlags) {
        auto* self = static_cast<FailingReads*>(vfs->pAppData);
        auto* f = reinterpret_cast<File*>(file);
        std::memset(f, 0, sizeof(File));
        f->real = reinterpret_cast<sqlite3_file*>(f + 1);
        f->owner = self;
        const int rc = self->_real->xOpen(self->_real, name, f->real, flags, outFlags);
        f->base.pMethods = f->real->pMethods ? &kMethods : nullptr;
        return rc;
    }

    static bool Fails(sqlite3_file* file) {
        FailingReads* self = reinterpret_cast<File*>(file)->owner;
        if (self->_failures <= 0) return false;
        --self->_failures;
        return true;
    }

    static int Lock(sqlite3_file* file, int level) {
        if (level == SQLITE_LOCK_SHARED && Fails(file)) return SQLITE_IOERR_LOCK;
        return Real(file)->pMethods->xLock(Real(file), level);
    }

    static int ShmLock(sqlite3_file* file, int offset, int n, int flags) {
        if (flags == (SQLITE_SHM_LOCK | SQLITE_SHM_SHARED) && Fails(file))
            return SQLITE_IOERR_SHMLOCK;
        return Real(file)->pMethods->xShmLock(Real(file), offset, n, flags);
    }

    static constexpr sqlite3_io_methods kMethods = {
        3,
        [](sqlite3_file* f) { return Real(f)->pMethods->xClose(Real(f)); },
        [](sqlite3_file* f, void* out, int n, sqlite3_int64 at) {
            return Real(f)->pMethods->xRead(Real(f), out, n, at);
        },
        [](sqlite3_file* f, const void* in, int n, sqlite3_int64 at) {
            return Real(f)->pMethods->xWrite(Real(f), in, n, at);
        },
        [](sqlite3_file* f, sqlite3_int64 size) {
            return Real(f)->pMethods->xTruncate(Real(f), size);
        },
        [](sqlite3_file* f, int flags) { return Real(f)->pMethods->xSync(Real(f), flags); },
        [](sqlite3_file* f, sqlite3_int64* size) {
            return Real(f)->pMethods->xFileSize(Real(f), size);
        },
        Lock,
        [](sqlite3_file* f, int level) { return Real(f)->pMethods->xUnlock(Real(f), level); },
        [](sqlite3_file* f, int* out) {
            return Real(f)->pMethods->xCheckReservedLock(Real(f), out);
        },
        [](sqlite3_file* f, int op, void* arg) {
            return Real(f)->pMethods->xFileControl(Real(f), op, arg);
        },
        [](sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); },
        [](sqlite3_file* f) { return Real(f)->pMethods->xDeviceCharacteristics(Real(f)); },
        [](sqlite3_file* f, int page, int size, int extend, void volatile** out) {
            return Real(f)->pMethods->xShmMap(Real(f), page, size, extend, out);
        },
        ShmLock,
        [](sqlite3_file* f) { Real(f)->pMethods->xShmBarrier(Real(f)); },
        [](sqlite3_file* f, int deleteFlag) {
            return Real(f)->pMethods->xShmUnmap(Real(f), deleteFlag);
        },
        [](sqlite3_file* f, sqlite3_int64 at, int n, void** out) {
            return Real(f)->pMethods->xFetch(Real(f), at, n, out);
        },
        [](sqlite3_file* f, sqlite3_int64 at, void* p) {
            return Real(f)->pMethods->xUnfetch(Real(f), at, p);
        },
    };

    sqlite3_vfs* _real = nullptr;
    sqlite3_vfs _vfs{};
    int _failures = 0;
};
