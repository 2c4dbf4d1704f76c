#pragma once
// A folder of one test run's own, made by mkdtemp so that runs side by side never share one,
// and removed with all it holds when the object goes (after a failed assertion too). Folders
// a test left without write permission are opened up first, so nothing stays behind.
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

class TempFolder {
  public:
    explicit TempFolder(const std::string& what) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / ("pawsdrop-" + what + "-XXXXXX")).string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed: " + pattern);
        _path = pattern;
    }
    ~TempFolder() {
        namespace fs = std::filesystem;
        std::error_code ec;
        const auto open = [&](const fs::path& p) {
            if (fs::is_directory(fs::symlink_status(p, ec)))
                fs::permissions(p, fs::perms::owner_all, fs::perm_options::add, ec);
        };
        open(_path);
        for (auto it = fs::recursive_directory_iterator(_path, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            open(it->path());
        fs::remove_all(_path, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return _path; }

  private:
    std::filesystem::path _path;
};
