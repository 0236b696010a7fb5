// What the viewer's tests share: a temporary folder, small card files written through the
// table component, and a main window whose INI file lies in that folder.
#pragma once

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QString>
#include <memory>
#include <string>

#include "client/client_dataset.h"
#include "main_form.h"
#include "mdi_child.h"
#include "scripted_prompts.h"

namespace zelvo::viewer::testing {

// Name string(20), Mana integer, Text memo; `count` cards "Card1".. with Mana = number.
inline void WriteCards(const QString& path, int count) {
  client::TClientDataSet table("clTable");
  table.FieldDefs().Add("Name", ClientFieldKind::kString, 20);
  table.FieldDefs().Add("Mana", ClientFieldKind::kInteger);
  table.FieldDefs().Add("Text", ClientFieldKind::kMemo);
  table.CreateDataSet();
  table.SetLogChanges(false);
  for (int i = 1; i <= count; ++i) {
    table.Append();
    table.FieldByName("Name").SetAsString("Card" + std::to_string(i));
    table.FieldByName("Mana").SetAsInteger(i);
    table.FieldByName("Text").SetAsString("Rules of card " + std::to_string(i));
    table.Post();
  }
  table.SaveToFile(QFile::encodeName(path).toStdString());
}

inline QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct ViewerFixture {
  QTemporaryDir dir;
  ui::ScriptedPrompts prompts;
  std::unique_ptr<TMainForm> form;

  ViewerFixture() { form = std::make_unique<TMainForm>(Ini()); }
  QString Ini() const { return dir.filePath("ZelvoView.ini"); }
  QString Cards(int count, const QString& name = "cards.zrBase") {
    const QString path = dir.filePath(name);
    WriteCards(path, count);
    return path;
  }
};

}  // namespace zelvo::viewer::testing
