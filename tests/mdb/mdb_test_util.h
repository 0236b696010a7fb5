// Shared by the MDB tests: fixture paths, a scratch folder, reading a file whole and the numbers
// in its bytes, and running a command-line reader.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "mdb/mdb_types.h"

namespace zelvo::mdb::testing {

inline std::string Data(const std::string& name) {
  return std::string(ZELVO_MDB_TEST_DATA) + "/" + name;
}

class Scratch {
 public:
  Scratch() {
    dir_ = std::filesystem::temp_directory_path() /
           ("zelvo_mdb_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  ~Scratch() { std::filesystem::remove_all(dir_); }
  std::string File(const std::string& name) const { return (dir_ / name).string(); }
  const std::filesystem::path& Dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

// The bytes of a file; empty when it cannot be read.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The unsigned number of `bytes` bytes at `at` of `b`, least or most significant byte first.
inline std::uint32_t Le(const std::string& b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b.at(at + static_cast<std::size_t>(i)));
  return v;
}
inline std::uint32_t Be(const std::string& b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | static_cast<unsigned char>(b.at(at + static_cast<std::size_t>(i)));
  return v;
}

// Standard output of a shell command; *status gets its exit status.
inline std::string Shell(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  std::array<char, 65536> buf{};
  std::size_t n = 0;
  while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) out.append(buf.data(), n);
  const int rc = ::pclose(pipe);
  if (status != nullptr) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

inline bool HaveTool(const std::string& name) {
  int status = 0;
  Shell("command -v " + name + " >/dev/null 2>&1", &status);
  return status == 0;
}

inline Column Col(const char* name, ColumnType type, std::uint32_t size) {
  Column c;
  c.name = name;
  c.type = type;
  c.size = size;
  return c;
}

// A table's indexes in one line: "Name(col col ) primary unique required ignore-nulls; ".
inline std::string DescribeIndexes(const Table& t) {
  std::string out;
  for (const Index& x : t.indexes) {
    out += x.name + "(";
    for (int c : x.columns) out += t.columns[static_cast<std::size_t>(c)].name + " ";
    out += std::string(")") + (x.primary ? " primary" : "") + (x.unique ? " unique" : "") +
           (x.required ? " required" : "") + (x.ignore_nulls ? " ignore-nulls" : "") + "; ";
  }
  return out;
}

}  // namespace zelvo::mdb::testing
