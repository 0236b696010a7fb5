// The recent-files list: the four most recently opened files, newest first, kept in the INI
// file beside the program (section "MRUList", keys MRU1 to MRU4).
#pragma once

#include <QString>
#include <QStringList>

namespace zelvo::viewer {

class MRUList {
 public:
  static constexpr int kCapacity = 4;

  const QStringList& Items() const { return items_; }
  bool IsEmpty() const { return items_.isEmpty(); }

  // Expands `name` to a full file name. An entry naming the same file (letter case aside)
  // moves to the top and takes the new letter case; otherwise the name goes on top.
  void Add(const QString& name);
  void Remove(const QString& name);

  // Reads MRU1..MRU4 as they stand, skipping absent and empty keys.
  void Load(const QString& ini_path);
  // Writes the entries and deletes the keys beyond them. Other sections stay as they are.
  // False when the file could not be written.
  bool Save(const QString& ini_path) const;

  // "&1 cards.zrBase": the menu text of entry `index` (from 0).
  static QString MenuText(int index, const QString& name);

 private:
  qsizetype Find(const QString& name) const;
  QStringList items_;
};

// The program file's full name with its extension replaced by ".ini".
QString IniFileBesideProgram();

}  // namespace zelvo::viewer
