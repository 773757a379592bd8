package com.mossbellworks;

/**
 * The bridge class that the native installer calls through JNI: four static methods, answered by
 * the activity that is attached. A call while none is attached throws IllegalStateException,
 * which the native side sees as a failed call.
 */
public final class GameInstaller {
    private static volatile InstallerActivity activity;

    private GameInstaller() {}

    /** Makes the activity answer the bridge's calls; the activity attaches itself when it starts. */
    public static synchronized void attach(InstallerActivity attached) {
        if (activity != null && activity != attached) {
            throw new IllegalStateException("another activity is attached to the bridge");
        }
        activity = attached;
    }

    /** Ends the calls to this activity, if it is the one attached. */
    public static synchronized void detach(InstallerActivity detached) {
        if (activity == detached) {
            activity = null;
        }
    }

    public static String getExternalFilesPath() {
        return attached().externalFilesPath();
    }

    public static boolean requestPermissions(Runnable onDone) {
        if (onDone == null) {
            throw new NullPointerException("the Runnable is null");
        }
        return attached().requestPermissions(onDone);
    }

    public static boolean checkPermissions() {
        return attached().hasPermissions();
    }

    public static boolean installGame(String path) throws Exception {
        return attached().installPackage(path);
    }

    private static InstallerActivity attached() {
        InstallerActivity current = activity;
        if (current == null) {
            throw new IllegalStateException("no activity is attached to the bridge");
        }
        return current;
    }
}
