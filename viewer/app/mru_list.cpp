/*
 * Keeps the recent-files list in memory and moves it to and from an INI file through QSettings.
 * Add and Remove go through Find, a case-insensitive match, so the list never holds two names that
 * differ only in letter case. Load and Save walk positions 1 to kCapacity with the same key names.
 */
#include "mru_list.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>

namespace zelvo::viewer {
namespace {

// Load cuts each stored value to this many characters.
constexpr qsizetype kMaxValueLength = 2047;

// Position 1 gives "MRUList/MRU1", the MRU1 key of the INI file's MRUList section.
QString Key(int position) { return QString("MRUList/MRU%1").arg(position); }

}  // namespace

qsizetype MRUList::Find(const QString& name) const {
  for (qsizetype i = 0; i < items_.size(); ++i) {
    if (items_[i].compare(name, Qt::CaseInsensitive) == 0) return i;
  }
  return -1;
}

void MRUList::Add(const QString& name) {
  const QString full = QFileInfo(name).absoluteFilePath();
  const qsizetype at = Find(full);
  if (at >= 0) items_.removeAt(at);
  // Prepend, then trim: with four entries, adding a fifth new name leaves the newest four.
  items_.prepend(full);
  while (items_.size() > kCapacity) items_.removeLast();
}

void MRUList::Remove(const QString& name) {
  const qsizetype at = Find(name);
  if (at >= 0) items_.removeAt(at);
}

void MRUList::Load(const QString& ini_path) {
  items_.clear();
  QSettings ini(ini_path, QSettings::IniFormat);
  for (int position = 1; position <= kCapacity; ++position) {
    const QString value = ini.value(Key(position)).toString().left(kMaxValueLength);
    if (!value.isEmpty()) items_.append(value);
  }
}

bool MRUList::Save(const QString& ini_path) const {
  QSettings ini(ini_path, QSettings::IniFormat);
  for (int position = 1; position <= kCapacity; ++position) {
    if (position <= items_.size()) {
      ini.setValue(Key(position), items_[position - 1]);
    } else {
      ini.remove(Key(position));
    }
  }
  // sync writes the file now, so status reports this write.
  ini.sync();
  return ini.status() == QSettings::NoError;
}

QString MRUList::MenuText(int index, const QString& name) {
  QString file = QFileInfo(name).fileName();
  file.replace("&", "&&");  // a literal ampersand, not an accelerator
  QChar accelerator;
  // Index 0 gives "1", 8 gives "9", 9 gives "A" and 34 gives "Z"; from 35 on the text has no
  // accelerator.
  if (index < 9) {
    accelerator = QChar('1' + index);
  } else if (index < 9 + 26) {
    accelerator = QChar('A' + index - 9);
  } else {
    return file;
  }
  return QString("&%1 %2").arg(accelerator).arg(file);
}

QString IniFileBesideProgram() {
  const QFileInfo program(QCoreApplication::applicationFilePath());
  return program.absolutePath() + "/" + program.completeBaseName() + ".ini";
}

}  // namespace zelvo::viewer
