// Helpers of the POSIX backend's own tests: a scratch directory, environment overrides, fixture
// files and text encodings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it at the end.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// Sets (or, with nullptr, unsets) an environment variable and restores it at the end.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    std::optional<std::string> saved_;
};

std::string FixturePath(const std::string& relative);
std::vector<std::uint8_t> ReadBytes(const std::string& path);
void WriteText(const std::string& path, const std::string& text);
std::string ReadText(const std::string& path);

// UTF-8 text converted with iconv to `encoding` ("ISO-8859-1", "UTF-16LE", ...), optionally
// preceded by `bom`.
std::vector<std::uint8_t> Encode(const std::string& utf8, const char* encoding,
                                 const std::string& bom = "");

}  // namespace testing_support
