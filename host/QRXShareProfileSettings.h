#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

namespace qrx::host {

// The keys an output's profile stores, as `--set KEY=VALUE` gives them: each with the kind of its
// value and what it means. Keys whose values are lists, dates, images or dictionaries are set by
// the output's settings window or its sign-in, never with --set.
struct QRXShareProfileSetting
{
    enum class Kind { Text, WholeNumber, TrueFalse, SetByTheOutput };

    QString key;
    Kind kind = Kind::Text;
    QString meaning;
    // For whole numbers: the values the output takes (it refuses others when it shares).
    std::optional<qint64> lowest;
    std::optional<qint64> highest;

    // "text", "whole number", "whole number from 1 to 65535", "true or false", ...
    QString kindText() const;
};

// The settings of the output's profile (an identifier); empty for an output whose profile stores none.
QList<QRXShareProfileSetting> profileSettingsFor(const QString &identifier);

// The value of "KEY=VALUE" for the output's profile, or why it is refused ("unknown key", a value
// not of the key's kind, a number the output refuses), naming the key.
std::optional<QVariant> profileSettingValue(const QString &identifier, const QString &key, const QString &text,
                                            QString *failure);

} // namespace qrx::host
