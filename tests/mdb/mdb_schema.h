// What mdbtools' mdb-schema says of an MDB file's tables, for the tests that hold our import
// against it: each column with its Access type (the "access" back end) and auto-increment
// flag, and each index as the "mysql" back end lists them. Shared by the MDB and zrbase tests.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "mdb_test_util.h"

namespace zelvo::mdb::testing {

struct SchemaColumn {
  std::string name;
  std::string type;  // "Text (50)", "Long Integer", "Boolean", ...
  bool auto_increment = false;
};

struct SchemaIndex {
  std::string name;    // empty for the primary key, which the mysql back end leaves unnamed
  std::string fields;  // joined by ';', as the table component keeps them
  std::string descending;  // the descending ones, joined by ';'
  bool primary = false;
  bool unique = false;
};

struct SchemaTable {
  std::vector<SchemaColumn> columns;
  std::vector<SchemaIndex> indexes;
};

// Backquoted names of `text` from `at` on, up to the closing parenthesis; DESC marks the name
// before it.
inline void ReadKeyList(const std::string& text, std::size_t at, SchemaIndex* x) {
  const std::size_t end = text.find(')', at);
  while (true) {
    const std::size_t open = text.find('`', at);
    if (open == std::string::npos || open > end) break;
    const std::size_t close = text.find('`', open + 1);
    const std::string name = text.substr(open + 1, close - open - 1);
    x->fields += (x->fields.empty() ? "" : ";") + name;
    const std::size_t next = text.find_first_of(",)", close);
    if (text.substr(close + 1, next - close - 1).find("DESC") != std::string::npos) {
      x->descending += (x->descending.empty() ? "" : ";") + name;
    }
    at = next + 1;
  }
}

inline std::map<std::string, SchemaTable> ReadSchema(const std::string& file) {
  std::map<std::string, SchemaTable> tables;
  auto lines = [](const std::string& text) {
    std::vector<std::string> out;
    for (std::size_t pos = 0; pos < text.size();) {
      const std::size_t nl = text.find('\n', pos);
      out.push_back(text.substr(pos, nl - pos));
      pos = nl == std::string::npos ? text.size() : nl + 1;
    }
    return out;
  };
  std::string current;
  for (const std::string& line : lines(Shell("mdb-schema '" + file + "' access 2>/dev/null"))) {
    if (line.rfind("CREATE TABLE [", 0) == 0) {
      current = line.substr(14, line.size() - 15);
      tables[current];
    } else if (line.rfind("\t[", 0) == 0 && !current.empty()) {
      const std::size_t close = line.find("]\t");
      std::string type = line.substr(close + 1);
      type.erase(0, type.find_first_not_of('\t'));
      while (!type.empty() && (type.back() == ' ' || type.back() == ',')) type.pop_back();
      tables[current].columns.push_back({line.substr(2, close - 2), type, false});
    }
  }
  for (const std::string& line : lines(Shell("mdb-schema --indexes '" + file + "' mysql 2>/dev/null"))) {
    if (line.rfind("CREATE TABLE `", 0) == 0) {
      current = line.substr(14, line.size() - 15);
    } else if (line.find("auto_increment") != std::string::npos && line.rfind("\t`", 0) == 0) {
      const std::string name = line.substr(2, line.find('`', 2) - 2);
      for (SchemaColumn& c : tables[current].columns) c.auto_increment = c.auto_increment || c.name == name;
    } else if (line.rfind("ALTER TABLE `", 0) == 0) {
      const std::size_t end = line.find('`', 13);
      SchemaTable& t = tables[line.substr(13, end - 13)];
      const std::string rest = line.substr(end + 2);
      SchemaIndex x;
      if (rest.rfind("ADD PRIMARY KEY", 0) == 0) {
        x.primary = x.unique = true;
      } else if (rest.rfind("ADD INDEX `", 0) == 0 || rest.rfind("ADD UNIQUE INDEX `", 0) == 0) {
        x.unique = rest.rfind("ADD UNIQUE", 0) == 0;
        const std::size_t open = rest.find('`');
        x.name = rest.substr(open + 1, rest.find('`', open + 1) - open - 1);
      } else {
        continue;  // relationships
      }
      ReadKeyList(rest, rest.find('('), &x);
      t.indexes.push_back(x);
    }
  }
  return tables;
}

// The field kinds (as `zrbase info` names them, with the size where the kind has one) our
// import may give a column of this Access type; empty when the type has no field kind.
inline std::vector<std::string> ExpectedFields(const SchemaColumn& c) {
  const std::string& t = c.type;
  if (t.rfind("Text (", 0) == 0) {
    const std::string size = t.substr(6, t.size() - 7);
    return {"string:" + (size == "0" ? std::string("255") : size)};
  }
  if (t.rfind("Boolean", 0) == 0) return {"boolean"};
  if (t == "Byte" || t == "Integer") return {"smallint"};
  if (t == "Long Integer") return {c.auto_increment ? "autoinc" : "integer"};
  if (t == "Currency") return {"currency"};
  if (t == "Single" || t == "Double" || t.rfind("Numeric", 0) == 0) return {"float"};
  // The "Format" property, which mdb-schema does not show, chooses among the three.
  if (t == "DateTime") return {"datetime", "date", "time"};
  if (t == "Replication ID") return {"bytes:16"};
  if (t.rfind("Binary", 0) == 0) return {"varbytes"};  // the size is not in the description
  if (t.rfind("Memo", 0) == 0) return {"memo"};
  if (t.rfind("OLE", 0) == 0) return {"blob"};
  return {};
}

}  // namespace zelvo::mdb::testing
