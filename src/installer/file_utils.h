// Where the installer's files live on the device, and the only code that talks to the Java bridge
// class: the storage directory, the permission request and the hand-off of the runtime APK.
// Failures are logged and become neutral results; nothing here shows anything to the user.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace installer {

class FileUtils {
public:
    // The Java bridge class, on the Android side of the app.
    static constexpr std::string_view BridgeClass = "com.mossbellworks.GameInstaller";

    // One part of a joined path; no value is an absent part (an argument error).
    using PathPart = std::optional<std::u16string_view>;

    // The game directory (created when missing); the empty text when the bridge gave none. The
    // first read asks the bridge; the result, even the empty text, is kept for the whole run.
    static std::u16string GamePath();
    // "Assets" inside the game directory (created when missing); the empty text when the bridge
    // gave none. Its first read asks the bridge again. A failure to create the directory reaches
    // the reader and nothing is kept, so the next read tries again.
    static std::u16string AssetsPath();

    // GamePath joined with the parts in order, as JoinPath does.
    template <class... Parts>
    static std::u16string GetPath(const Parts&... parts) {
        const std::array<PathPart, sizeof...(Parts)> list{ToPathPart(parts)...};
        return GetPathOf(list);
    }
    static std::u16string GetPathOf(std::span<const PathPart> parts);

    // The bundle's file in AssetsPath. The bundle must be a plain file name (isPlainFileName): any
    // other name would point outside the bundle directory and is an argument error.
    static std::u16string GetBundlePath(std::u16string_view bundle);

    // Hands the file at GetPath(parts...) to the system's package installer; true when the bridge
    // accepted the request. A bad part reaches the caller; a bridge failure is logged (false).
    template <class... Parts>
    static bool InstallAPK(const Parts&... parts) {
        const std::array<PathPart, sizeof...(Parts)> list{ToPathPart(parts)...};
        return InstallAPKOf(list);
    }
    static bool InstallAPKOf(std::span<const PathPart> parts);

    // Starts the bridge's permission request. True when it is under way: onCompleted is then
    // called once, on whatever thread the bridge chooses, with the permission check's result (false
    // when the check failed). False when no request was started; onCompleted is never called.
    static bool RequestPermissions(std::function<void(bool)> onCompleted);

    // The platform's join: parts joined with '/', empty parts skipped, an absolute part discarding
    // everything before it; an absent part throws std::invalid_argument.
    static std::u16string JoinPath(std::span<const PathPart> parts);
    template <class... Parts>
    static std::u16string Join(const Parts&... parts) {
        const std::array<PathPart, sizeof...(Parts)> list{ToPathPart(parts)...};
        return JoinPath(list);
    }

    static PathPart ToPathPart(const std::u16string& part) { return part; }
    static PathPart ToPathPart(std::u16string_view part) { return part; }
    static PathPart ToPathPart(const char16_t* part) {
        return part ? PathPart(part) : std::nullopt;
    }
    static PathPart ToPathPart(const std::optional<std::u16string>& part) {
        return part ? PathPart(*part) : std::nullopt;
    }
    static PathPart ToPathPart(std::nullopt_t) { return std::nullopt; }
    static PathPart ToPathPart(PathPart part) { return part; }

private:
    friend void resetProcessState();

    // Forgets both caches.
    static void Reset();

    static std::optional<std::u16string> GetStoragePath();
    static std::optional<std::u16string> GetAssetsPath();

    static std::optional<std::u16string> s_assetPath;
    static std::optional<std::u16string> s_storagePath;
};

}  // namespace installer
