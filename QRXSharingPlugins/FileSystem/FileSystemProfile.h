#pragma once

#include <QRXSharing/PluginFramework/QRXMetaClass.h>
#include <QRXSharing/PluginFramework/QRXSharingProfileProtocol.h>

#include <optional>

namespace qrx {

// Where and under which name the save-to-folder output puts a capture.
class FileSystemProfile : public QRXSharingProfileProtocol
{
    QRX_OBJECT(FileSystemProfile)

public:
    enum FileNameOption : qint32 { AskForName = 0, AutomaticName = 1, FixedName = 2 };
    enum FolderOption : qint32 { LastFolder = 0, FixedFolder = 1 };

    // The defaults: ask for a name, the last folder, "framix" and the default folder.
    FileSystemProfile();
    // Exactly what the dictionary holds: absent numbers read as 0, absent strings as empty.
    explicit FileSystemProfile(const QVariantMap &dictionary);

    static std::shared_ptr<FileSystemProfile> profileWithDictionary(const std::optional<QVariantMap> &dictionary);
    static std::shared_ptr<FileSystemProfile> defaultProfile();

    // Fills an empty fixed name with "framix" and an empty fixed folder with the default folder
    // (changing the profile), then gives the four settings.
    QVariantMap serializeToDictionary() override;
    QString guid() const override { return m_guid; }
    void setGuid(const QString &guid) override { m_guid = guid; }
    bool isValid() const override;

    qint32 fileNameOption() const { return m_fileNameOption; }
    void setFileNameOption(qint32 option) { m_fileNameOption = option; }
    qint32 folderOption() const { return m_folderOption; }
    void setFolderOption(qint32 option) { m_folderOption = option; }
    QString fixedFileName() const { return m_fixedFileName; }
    void setFixedFileName(const QString &name) { m_fixedFileName = name; }
    QString fixedFolderPath() const { return m_fixedFolderPath; }
    void setFixedFolderPath(const QString &path) { m_fixedFolderPath = path; }

    // The last folder saved to, shared by every profile of the output (user default
    // "kPreviousSaveFolder"); the default folder until one was used.
    static QString lastFolderPath();
    static void setLastFolderPath(const QString &path);
    // The folder a share goes to: the fixed folder, the last folder, or none for another option;
    // always absolute (absoluteFolderPath).
    std::optional<QString> currentFolderPath() const;
    // A folder as the user means it: "~" and "~/..." are in the home folder, a relative path is
    // taken from the current folder. The empty path stays empty.
    static QString absoluteFolderPath(const QString &path);

    // Pictures in a sandboxed host ("APP_SANDBOX_CONTAINER_ID" set), else Documents; absolute, with
    // symbolic links resolved.
    static QString defaultFolder();
    // Whether a fixed name stays one file name inside the folder (no separator, not "." or "..", no NUL).
    static bool isSafeFileName(const QString &name);

private:
    QString m_guid;
    qint32 m_fileNameOption = AskForName;
    qint32 m_folderOption = LastFolder;
    QString m_fixedFileName;
    QString m_fixedFolderPath;
};

} // namespace qrx
