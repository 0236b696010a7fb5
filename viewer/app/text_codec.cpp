/*
 * Converts text between QString and a table's bytes. String and memo fields hold Windows-1252, so
 * their text passes through the client's Cp1252 conversions, while every other field kind takes
 * UTF-8 as it stands. StoredText and CodePageText fail, with a message naming the character, when
 * text has no Windows-1252 form.
 */
#include "text_codec.h"

#include <QFile>

#include "client/value_text.h"

namespace zelvo::viewer {
namespace {

// Only these four kinds are 8-bit; every other kind passes through as UTF-8.
bool IsEightBit(const client::TField& field) {
  switch (field.DataType()) {
    case ClientFieldKind::kString:
    case ClientFieldKind::kFixedString:
    case ClientFieldKind::kMemo:
    case ClientFieldKind::kFmtMemo:
      return true;
    default:
      return false;
  }
}

}  // namespace

QString FromCodePage(const std::string& text) {
  return QString::fromStdString(client::Cp1252ToUtf8(text));
}

QString DisplayText(const client::TField& field, const std::string& text) {
  if (IsEightBit(field)) return FromCodePage(text);
  return QString::fromStdString(text);
}

bool StoredText(const client::TField& field, const QString& text, std::string* out,
                QString* error) {
  const std::string utf8 = text.toStdString();
  if (!IsEightBit(field)) {
    *out = utf8;
    return true;
  }
  std::string bad;
  // On failure, bad holds the character that Windows-1252 cannot encode, quoted in the message.
  if (client::Utf8ToCp1252(utf8, out, &bad)) return true;
  *error = QString("Character %1 cannot be stored in field '%2'")
               .arg(QString::fromStdString(bad), QString::fromStdString(field.FieldName()));
  return false;
}

bool CodePageText(const QString& text, std::string* out, QString* error) {
  std::string bad;
  if (client::Utf8ToCp1252(text.toStdString(), out, &bad)) return true;
  *error = QString("Character %1 cannot be used in a table's text").arg(QString::fromStdString(bad));
  return false;
}

std::string FileNameBytes(const QString& name) { return QFile::encodeName(name).toStdString(); }

}  // namespace zelvo::viewer
