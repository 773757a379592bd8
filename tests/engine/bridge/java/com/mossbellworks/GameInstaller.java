package com.mossbellworks;

import java.util.HashMap;
import java.util.Map;

/**
 * Test stand-in of the app's bridge class. Tests script it through the same interop that the
 * installer uses: each bridge method has a behaviour, and every call is counted.
 */
public final class GameInstaller {
    private static final Map<String, String> behaviours = new HashMap<>();
    private static final Map<String, Integer> calls = new HashMap<>();
    private static String externalFilesPath;
    private static String lastInstall;
    private static String lastRunFailure;
    private static boolean granted;

    private GameInstaller() {}

    // --- the bridge ---

    public static synchronized String getExternalFilesPath() {
        count("getExternalFilesPath");
        failIfAsked("getExternalFilesPath");
        return externalFilesPath;
    }

    public static boolean requestPermissions(Runnable onDone) {
        String behaviour;
        synchronized (GameInstaller.class) {
            count("requestPermissions");
            failIfAsked("requestPermissions");
            behaviour = behaviours.getOrDefault("requestPermissions", "granted");
        }
        switch (behaviour) {
            case "refused":
                return false;
            case "never":
                return true;
            case "inline":
                complete(onDone, true);
                return true;
            case "denied":
                startLater(onDone, false);
                return true;
            default:
                startLater(onDone, true);
                return true;
        }
    }

    public static synchronized boolean checkPermissions() {
        count("checkPermissions");
        failIfAsked("checkPermissions");
        return granted;
    }

    public static synchronized boolean installGame(String path) {
        count("installGame");
        failIfAsked("installGame");
        lastInstall = path;
        return !"reject".equals(behaviours.get("installGame"));
    }

    // --- scripting, for the tests ---

    public static synchronized boolean reset() {
        behaviours.clear();
        calls.clear();
        externalFilesPath = null;
        lastInstall = null;
        lastRunFailure = null;
        granted = false;
        return true;
    }

    public static synchronized boolean setExternalFilesPath(String path) {
        externalFilesPath = path;
        return true;
    }

    public static synchronized boolean clearExternalFilesPath() {
        externalFilesPath = null;
        return true;
    }

    /** "throw" makes the method throw; requestPermissions also knows granted, denied, refused,
     * never and inline (runs the Runnable before returning); installGame knows reject. */
    public static synchronized boolean setBehaviour(String method, String behaviour) {
        behaviours.put(method, behaviour);
        return true;
    }

    public static synchronized String calls(String method) {
        return Integer.toString(calls.getOrDefault(method, 0));
    }

    public static synchronized String lastInstall() {
        return lastInstall;
    }

    /** What the last Runnable threw when the bridge ran it, or null. */
    public static synchronized String lastRunFailure() {
        return lastRunFailure;
    }

    private static void count(String method) {
        calls.merge(method, 1, Integer::sum);
    }

    private static void failIfAsked(String method) {
        if ("throw".equals(behaviours.get(method))) {
            throw new IllegalStateException(method + " failed on purpose");
        }
    }

    private static void startLater(Runnable onDone, boolean answer) {
        Thread thread = new Thread(() -> {
            try {
                Thread.sleep(20);
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
            }
            complete(onDone, answer);
        }, "permission-answer");
        thread.setDaemon(true);
        thread.start();
    }

    private static void complete(Runnable onDone, boolean answer) {
        synchronized (GameInstaller.class) {
            granted = answer;
        }
        try {
            onDone.run();
        } catch (RuntimeException e) {
            synchronized (GameInstaller.class) {
                lastRunFailure = e.toString();
            }
        }
    }
}
