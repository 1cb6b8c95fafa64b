#include <QRXSharing/QRXSharingOutputRegistry.h>

#include <QRXSharingPlugins/Box/BoxPlugin.h>
#include <QRXSharingPlugins/Clipharbor/ClipharborPlugin.h>
#include <QRXSharingPlugins/Dropbox/DropboxPlugin.h>
#include <QRXSharingPlugins/Email/EmailPlugin.h>
#include <QRXSharingPlugins/FTP/FTPPlugin.h>
#include <QRXSharingPlugins/FileSystem/FileSystemPlugin.h>
#include <QRXSharingPlugins/GoogleDrive/GoogleDrivePlugin.h>
#include <QRXSharingPlugins/Keynote/KeynotePlugin.h>
#include <QRXSharingPlugins/Lessora/LessoraPlugin.h>
#include <QRXSharingPlugins/MSExcel/MSExcelPlugin.h>
#include <QRXSharingPlugins/MSPowerPoint/MSPowerPointPlugin.h>
#include <QRXSharingPlugins/MSWord/MSWordPlugin.h>
#include <QRXSharingPlugins/Motiview/MotiviewPlugin.h>
#include <QRXSharingPlugins/Numbers/NumbersPlugin.h>
#include <QRXSharingPlugins/Pages/PagesPlugin.h>
#include <QRXSharingPlugins/Panopto/PanoptoPlugin.h>
#include <QRXSharingPlugins/Program/ProgramPlugin.h>
#include <QRXSharingPlugins/Slack/SlackPlugin.h>
#include <QRXSharingPlugins/YouTube/YouTubePlugin.h>

// The one place that names every output: the list the core's registry and output manager use.

namespace qrx {

std::vector<QRXPluginPtr> makeRegisteredOutputs()
{
    // The order is part of the contract (it is the order of allOutputIdentifiers):
    //  1 Box, 2 Motiview, 3 Dropbox, 4 Email, 5 FileSystem, 6 FTP, 7 GoogleDrive, 8 Keynote,
    //  9 Lessora, 10 MSExcel, 11 MSPowerPoint, 12 MSWord, 13 Numbers, 14 Program, 15 Pages,
    //  16 Panopto, 17 Clipharbor, 18 Slack, 19 YouTube.
    return {
        std::make_shared<BoxPlugin>(),
        std::make_shared<MotiviewPlugin>(),
        std::make_shared<DropboxPlugin>(),
        std::make_shared<EmailPlugin>(),
        std::make_shared<FileSystemPlugin>(),
        std::make_shared<FTPPlugin>(),
        std::make_shared<GoogleDrivePlugin>(),
        std::make_shared<KeynotePlugin>(),
        std::make_shared<LessoraPlugin>(),
        std::make_shared<MSExcelPlugin>(),
        std::make_shared<MSPowerPointPlugin>(),
        std::make_shared<MSWordPlugin>(),
        std::make_shared<NumbersPlugin>(),
        std::make_shared<ProgramPlugin>(),
        std::make_shared<PagesPlugin>(),
        std::make_shared<PanoptoPlugin>(),
        std::make_shared<ClipharborPlugin>(),
        std::make_shared<SlackPlugin>(),
        std::make_shared<YouTubePlugin>(),
    };
}

} // namespace qrx
