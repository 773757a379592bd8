package com.mossbellworks;

/**
 * What the bridge class needs from the app's activity. On a phone the activity implements it with
 * the platform's calls; on the desktop SimulatedActivity implements it on a device directory.
 */
public interface InstallerActivity {
    /** The absolute path of the app's external files directory, or null when there is none. */
    String externalFilesPath();

    /** Whether the storage and package-install permissions are granted. */
    boolean hasPermissions();

    /**
     * Asks for those permissions. True: the request is under way and onDone runs once when it is
     * over, on a thread of the activity's choosing. False: no request was started and onDone never
     * runs.
     */
    boolean requestPermissions(Runnable onDone);

    /** Hands the APK at this absolute path to the system's package installer; true when asked. */
    boolean installPackage(String apkPath) throws Exception;
}
