// The driver's user texts. Every line break in them is "\n".
#pragma once

#include <string_view>

namespace installer::status {

// Carries its own "Error:" line because Load shows it as it stands, without kErrorPrefix; a change
// to one heading does not reach the other.
inline constexpr std::u16string_view kPermissionError =
    u"Error:\nRequires external storage read/write and install packages permissions.";
// Load joins the caught error's message directly behind this, so the final line break is what puts
// the message on its own line.
inline constexpr std::u16string_view kErrorPrefix = u"Error:\n";
// Narrow, unlike the UTF-16 texts, because it is thrown in a std::runtime_error, which takes char
// text; Load's catch block then shows it behind kErrorPrefix.
inline constexpr char kNoPackageInfo[] =
    "The installer package is damaged: its package description could not be read.";
inline constexpr char kNoGameDirectory[] = "The game directory is not available";
// TemporaryDirectory::remove() only logs this one, since it may run in a destructor.
inline constexpr char kGameDirectoryReplaced[] =
    "The game directory was moved or replaced while the installer was running. Start this "
    "installer again.";
inline constexpr char kAnotherInstallation[] =
    "Another installation is running on this device. Let it finish, then start this installer "
    "again.";

inline constexpr std::u16string_view kReadyToInstall =
    u"Package is ready to be installed. "
    u"During installation, your phone may ask permission to install the application. "
    u"When this occurs, please accept to continue.";
inline constexpr std::u16string_view kSpaceRequired = u"Free storage space required: ";
inline constexpr std::u16string_view kPressInstall = u"Press 'Install' to continue.";
inline constexpr std::u16string_view kRemoveAfterInstall =
    u"Installer packages can be removed to save space after installation is complete.";

// This text and the next two end in a space so that another sentence can follow on the same line.
inline constexpr std::u16string_view kAlreadyInstalled = u"Package is already installed. ";
inline constexpr std::u16string_view kGameNotInstalled = u"Game is not installed. ";
inline constexpr std::u16string_view kWrongGameVersion = u"Wrong game version installed. ";
inline constexpr std::u16string_view kContinueWithPackages =
    u"To continue please download and run the following game installer packages:";
inline constexpr std::u16string_view kDownloadPackages =
    u"Please download and run the following game installer packages:";

// Three fragments that make one message around two sizes, for example "needs 2.00GB, the device
// has 1.50GB free." The spaces and the comma belong to the fragments, so the sizes go in bare.
inline constexpr std::u16string_view kNotEnoughSpace =
    u"Not enough free storage space: the installation needs ";
inline constexpr std::u16string_view kSpaceFree = u", the device has ";
inline constexpr std::u16string_view kFreeSpaceAndRetry =
    u" free.\nFree some space, then press 'Install' again.";

inline constexpr std::u16string_view kDoneFormat = u"Done: {0}/{1}";
inline constexpr std::u16string_view kCompleted =
    u"Assets successfully extracted.\nInstaller packages can now be removed to save space.\n"
    u"Press 'Install' to continue.";
inline constexpr std::u16string_view kPackageInstalled = u"Package installed successfully. ";

}  // namespace installer::status
