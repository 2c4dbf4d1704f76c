#pragma once
// Makes a folder read-only for the calling thread while the object lives, as it is for a player
// whose save folder cannot be written. Root passes over permission bits, so under root the
// folder and what it holds are given to an unprivileged user and the thread's file-system ids
// become that user's (setfsuid is per thread: servers on other threads keep their own). The
// folder is opened up again when the object goes.
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

class ReadOnlyFolder {
  public:
    explicit ReadOnlyFolder(const std::filesystem::path& folder) : _folder(folder) {
        namespace fs = std::filesystem;
        if (::geteuid() == 0) {
            std::error_code ec;
            _asRoot = true;
            const auto give = [](const fs::path& p) {
                return ::chown(p.c_str(), kUser, kUser) == 0;
            };
            _ok = give(folder);
            for (const auto& e : fs::directory_iterator(folder, ec)) _ok = give(e.path()) && _ok;
            ::setfsgid(kUser);
            ::setfsuid(kUser);
        }
        _ok = ::chmod(folder.c_str(), 0500) == 0 && _ok;
    }
    ~ReadOnlyFolder() {
        if (_asRoot) {
            ::setfsuid(0);
            ::setfsgid(0);
        }
        ::chmod(_folder.c_str(), 0700);
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    // Whether the folder could be made read-only.
    bool ok() const { return _ok; }

  private:
    static constexpr uid_t kUser = 65534;  // nobody
    std::filesystem::path _folder;
    bool _asRoot = false;
    bool _ok = true;
};
