/*
 * Tells which settings an output's profile can store and turns the text of one `--set KEY=VALUE`
 * into a typed value. The lookup drops the common prefix from the output's identifier and uses the
 * rest as the key into one constant table of settings, each with its kind and any limits.
 * Validation goes through that same lookup, so a key added to the table is at once both listed and
 * recognised. The tables are function-local statics, built on first use and not changed
 * afterwards.
 */
#include "QRXShareProfileSettings.h"

#include <QHash>

#include <algorithm>

namespace qrx::host {

namespace {

using Kind = QRXShareProfileSetting::Kind;

QRXShareProfileSetting text(const char *key, const char *meaning)
{
    // The braces fill the struct by position, so this order must follow its fields: key, kind,
    // meaning, lowest, highest.
    return {QString::fromLatin1(key), Kind::Text, QString::fromUtf8(meaning), {}, {}};
}

// Each limit is optional, and a number without limits accepts any qint64. Give both or neither:
// profileSettingValue would enforce a lone limit, but kindText names a range only when both are
// set.
QRXShareProfileSetting number(const char *key, const char *meaning, std::optional<qint64> lowest = {},
                              std::optional<qint64> highest = {})
{
    return {QString::fromLatin1(key), Kind::WholeNumber, QString::fromUtf8(meaning), lowest, highest};
}

QRXShareProfileSetting flag(const char *key, const char *meaning)
{
    return {QString::fromLatin1(key), Kind::TrueFalse, QString::fromUtf8(meaning), {}, {}};
}

// Listed so that --set can refuse the key with its own reason; a key left out is reported as one
// the output doesn't store.
QRXShareProfileSetting byTheOutput(const char *key, const char *meaning)
{
    return {QString::fromLatin1(key), Kind::SetByTheOutput, QString::fromUtf8(meaning), {}, {}};
}

const QList<QRXShareProfileSetting> &slideOption()
{
    static const QList<QRXShareProfileSetting> settings{
        number("slideOption", "0 puts the capture on the current slide, 1 on a new slide")};
    return settings;
}

const QList<QRXShareProfileSetting> &googleAccount()
{
    static const QList<QRXShareProfileSetting> settings{
        text("userEmail", "the signed-in account's e-mail address (set by signing in)")};
    return settings;
}

// Keyed by the part of the identifier after kIdentifierPrefix, matched with case. Entries that
// extend a shared list do so with +, which builds a new list and leaves the shared one as it was.
const QHash<QString, QList<QRXShareProfileSetting>> &allSettings()
{
    static const QHash<QString, QList<QRXShareProfileSetting>> settings{
        {QStringLiteral("FileSystem"),
         {number("fileNameOption", "0 asks for a file name, 1 names the file after the capture, 2 uses fixedFileName"),
          number("folderOption", "0 saves to the last folder used, 1 to fixedFolderPath"),
          text("fixedFileName", "the file name used with fileNameOption=2"),
          text("fixedFolderPath", "the folder used with folderOption=1 (~ is the home folder)")}},
        {QStringLiteral("FTP"),
         {text("host", "the server's host name"),
          number("port", "the server's TCP port (21 when not set)", 1, 65535),
          text("path", "the folder on the server, without a leading slash"),
          text("userName", "the FTP user name"),
          flag("storePasswordInKeychain", "keep the password in the keychain"),
          number("clipboardOption",
                 "the link put on the clipboard after an upload: 0 none, 1 the ftp:// address, 2 the same "
                 "with http://, 3 customCode"),
          text("customCode", "with clipboardOption=3, the link and remote file name; [filename], [filehash] "
                             "and [date] are replaced")}},
        {QStringLiteral("Email"), {flag("embedCapture", "put the capture in the message's text instead of attaching it")}},
        {QStringLiteral("Program"),
         {text("ProgramPluginApplicationURL", "the application that opens the capture (its path)"),
          byTheOutput("ProgramPluginApplicationIcon", "the application's icon")}},
        {QStringLiteral("MSPowerPoint"), slideOption()},
        {QStringLiteral("iWorkKeynote"), slideOption()},
        {QStringLiteral("Dropbox"),
         {text("defaultFolderName", "the folder that receives uploads"),
          flag("openDialogPref", "ask for the folder at each share"),
          flag("createVelmarineFolder", "whether the output's own folder was created"),
          text("dropboxUserName", "the signed-in account's name (set by signing in)"),
          text("dropboxUserId", "the signed-in account's identifier (set by signing in)")}},
        {QStringLiteral("GoogleDrive"),
         googleAccount() + QList<QRXShareProfileSetting>{
                               text("defaultFolderID", "the identifier of the folder that receives uploads"),
                               flag("openDialogPref", "ask for the folder at each share")}},
        {QStringLiteral("YouTube"),
         googleAccount() + QList<QRXShareProfileSetting>{
                               number("shareAccess", "who may watch the video: 0 everybody, 1 who has the link, 2 only you"),
                               flag("uploadWithoutPrompt", "upload without showing the share window"),
                               flag("shownLegalText", "whether the terms of the service were shown")}},
        {QStringLiteral("Box"),
         {text("accountNameKey", "the signed-in account's name (set by signing in)"),
          text("userIDKey", "the signed-in account's identifier (set by signing in)"),
          byTheOutput("currentFolderKey", "the folder that receives uploads"),
          flag("createdVelmarineFolderKey", "whether the output's own folder was created"),
          flag("openDialogPrefKey", "ask for the folder at each share")}},
        {QStringLiteral("Slack"),
         {text("selectedChannelKey", "the channel that receives captures"),
          text("accountKey", "the signed-in account (set by signing in)"),
          text("workspaceKey", "the workspace's name (set by signing in)"),
          byTheOutput("channelsKey", "the channels last loaded"),
          byTheOutput("lastLoadDateKey", "when the channels were last loaded")}},
        {QStringLiteral("Lessora"),
         {byTheOutput("selectedLocationKey", "the location that receives captures"),
          byTheOutput("locationsKey", "the locations last loaded"),
          text("emailAddressKey", "the signed-in account's e-mail address (set by signing in)"),
          byTheOutput("refreshDateKey", "when the locations were last loaded")}},
        {QStringLiteral("Clipharbor"),
         {text("userEmailAddress", "the signed-in account's e-mail address (set by signing in)"),
          text("userName", "the signed-in account's name (set by signing in)"),
          text("destinationFolder", "the folder that receives uploads"),
          flag("storePasswordInKeychain", "keep the sign-in in the keychain"),
          flag("allowCommenting", "let viewers comment"),
          flag("emailCommentingNotifications", "send an e-mail for each comment"),
          flag("folderAbleToEmbed", "whether the folder's captures may be embedded"),
          number("pasteType", "what goes on the clipboard: 0 the link, 1 the embed code"),
          number("version", "the version of the stored settings")}},
    };
    return settings;
}

// The final dot belongs to the prefix: without it the rest of the identifier would begin with a
// dot and match no table key.
const QString kIdentifierPrefix = QStringLiteral("com.velmarine.shareplugin.");

} // namespace

QString QRXShareProfileSetting::kindText() const
{
    switch (kind) {
    case Kind::Text:
        return QStringLiteral("text");
    case Kind::WholeNumber:
        if (lowest && highest)
            return QStringLiteral("whole number from %1 to %2").arg(*lowest).arg(*highest);
        return QStringLiteral("whole number");
    case Kind::TrueFalse:
        return QStringLiteral("true or false");
    case Kind::SetByTheOutput:
        // Leaves the switch for the return below it. With no default case, compilers can warn when
        // a new Kind isn't handled.
        break;
    }
    return QStringLiteral("set by the output, not with --set");
}

QList<QRXShareProfileSetting> profileSettingsFor(const QString &identifier)
{
    if (!identifier.startsWith(kIdentifierPrefix))
        return {};
    // For example, "com.velmarine.shareplugin.FTP" loses its 26-character prefix and looks up
    // "FTP". value() gives an empty list for an unknown name, so callers can't tell a foreign
    // prefix from an output without a table entry.
    return allSettings().value(identifier.mid(kIdentifierPrefix.size()));
}

// Returns a value or sets *failure, never both. The pointer is written without a check, so it must
// not be null; on success the string is left untouched.
std::optional<QVariant> profileSettingValue(const QString &identifier, const QString &key, const QString &text,
                                            QString *failure)
{
    // Held in a local because the iterator found next points into it and is used until the end of
    // the function.
    const QList<QRXShareProfileSetting> settings = profileSettingsFor(identifier);
    const auto setting = std::find_if(settings.cbegin(), settings.cend(),
                                      [&key](const QRXShareProfileSetting &each) { return each.key == key; });
    // The two-argument arg() fills both places in one pass, so a %1 or %2 inside the user's text
    // stays as typed.
    const QString assignment = QStringLiteral("--set %1=%2").arg(key, text);
    if (setting == settings.cend()) {
        *failure = QStringLiteral("%1: the output stores no setting \"%2\" (see qrxshare outputs OUTPUT)").arg(assignment, key);
        return std::nullopt;
    }
    // Reads the found setting, so it may be called only after the check for the end above. With
    // port=0 the message is "--set port=0: port takes a whole number from 1 to 65535".
    const auto refuse = [&] {
        *failure = QStringLiteral("%1: %2 takes a %3").arg(assignment, key, setting->kindText());
        return std::nullopt;
    };
    switch (setting->kind) {
    case Kind::Text:
        // Taken as typed, untrimmed; an empty text is accepted too.
        return QVariant(text);
    case Kind::WholeNumber: {
        bool isNumber = false;
        // isNumber is needed because a failed conversion also returns 0, which is a valid value
        // for keys such as fileNameOption. Empty text, letters and numbers beyond qint64 clear it;
        // 70000 for port converts and is then refused by the upper limit.
        const qint64 number = text.toLongLong(&isNumber);
        if (!isNumber || (setting->lowest && number < *setting->lowest) || (setting->highest && number > *setting->highest))
            return refuse();
        return QVariant(number);
    }
    case Kind::TrueFalse:
        // Only these two lower-case spellings pass; "True", "1" or an empty text is refused rather
        // than read as false.
        if (text == QLatin1String("true") || text == QLatin1String("false"))
            return QVariant(text == QLatin1String("true"));
        return refuse();
    case Kind::SetByTheOutput:
        break;
    }
    *failure = QStringLiteral("%1: %2 is set by the output itself (its settings window or its sign-in), not with --set")
                   .arg(assignment, key);
    return std::nullopt;
}

} // namespace qrx::host
