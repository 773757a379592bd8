package com.mossbellworks;

import java.io.IOException;
import java.io.UncheckedIOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;
import java.nio.file.StandardOpenOption;
import java.util.concurrent.ScheduledThreadPoolExecutor;
import java.util.concurrent.TimeUnit;

/**
 * The desktop stand-in for the phone's activity, on a simulated device directory: files/ is the
 * external files directory, installed/ receives every APK handed to the system installer, with
 * one line per request in its log, and the simulated user answers permission requests as set.
 * The native host drives it through the static methods below, the only calls its interop makes.
 */
public final class SimulatedActivity implements InstallerActivity {
    private static SimulatedActivity current;

    private final Path filesDir;
    private final Path installedDir;
    private final Path installLog;
    private volatile String behaviour;
    private volatile long delayMillis;
    private volatile boolean granted;
    // One thread, so that answers run in the order they fall due, off the caller's thread as on a
    // phone.
    private final ScheduledThreadPoolExecutor answers;

    private SimulatedActivity(Path filesDir, Path installedDir, Path installLog, String behaviour,
            long delayMillis) {
        this.filesDir = filesDir;
        this.installedDir = installedDir;
        this.installLog = installLog;
        this.behaviour = checkedBehaviour(behaviour);
        this.delayMillis = delayMillis;
        answers = new ScheduledThreadPoolExecutor(1, work -> {
            Thread thread = new Thread(work, "permission-answers");
            thread.setDaemon(true);
            return thread;
        });
        answers.setExecuteExistingDelayedTasksAfterShutdownPolicy(false);
    }

    // --- driven by the native host ---

    /** Starts the activity on the device and attaches it to the bridge. */
    public static synchronized boolean start(String filesDir, String installedDir,
            String installLog, String behaviour, String delayMillis) {
        if (current != null) {
            throw new IllegalStateException("a simulated activity is running already");
        }
        SimulatedActivity activity = new SimulatedActivity(Paths.get(filesDir),
                Paths.get(installedDir), Paths.get(installLog), behaviour,
                Long.parseLong(delayMillis));
        GameInstaller.attach(activity);
        current = activity;
        return true;
    }

    /** Later requests are answered so: granted, denied, refused or never. */
    public static synchronized boolean setPermissionBehaviour(String behaviour) {
        running().behaviour = checkedBehaviour(behaviour);
        return true;
    }

    /** How long a request waits before its Runnable runs. */
    public static synchronized boolean setPermissionDelay(String millis) {
        running().delayMillis = Long.parseLong(millis);
        return true;
    }

    /**
     * Cancels the answers still waiting (their Runnables never run), waits for one that is running,
     * then detaches from the bridge.
     */
    public static synchronized boolean stop() throws InterruptedException {
        SimulatedActivity activity = running();
        activity.answers.shutdown();
        activity.answers.awaitTermination(Long.MAX_VALUE, TimeUnit.NANOSECONDS);
        GameInstaller.detach(activity);
        current = null;
        return true;
    }

    // --- the activity ---

    @Override
    public String externalFilesPath() {
        return filesDir.toString();
    }

    @Override
    public boolean hasPermissions() {
        return granted;
    }

    @Override
    public boolean requestPermissions(Runnable onDone) {
        String answer = behaviour;
        if (answer.equals("refused")) {
            return false;
        }
        if (answer.equals("never")) {
            return true;
        }
        boolean grants = answer.equals("granted");
        answers.schedule(() -> {
            // The answer is in place before the Runnable runs, so its check sees it.
            granted = grants;
            try {
                onDone.run();
            } catch (RuntimeException e) {
                // What a phone's uncaught-exception handler would report; the device keeps going.
                System.err.println("permission callback failed: " + e);
            }
        }, delayMillis, TimeUnit.MILLISECONDS);
        return true;
    }

    @Override
    public boolean installPackage(String apkPath) throws IOException {
        Path apk = Paths.get(apkPath);
        if (!apk.isAbsolute()) {
            writeLogLine("refused " + apkPath + ": not an absolute path");
            return false;
        }
        if (!Files.isRegularFile(apk)) {
            writeLogLine("refused " + apkPath + ": no such file");
            return false;
        }
        // A system installer holds a package whole or not at all: the copy is renamed into place
        // once complete, so a failed copy, or the app killed during it, leaves the installed one.
        Path target = installedDir.resolve(apk.getFileName());
        Path partial = installedDir.resolve(apk.getFileName() + ".partial");
        try {
            Files.copy(apk, partial, StandardCopyOption.REPLACE_EXISTING);
            Files.move(partial, target, StandardCopyOption.REPLACE_EXISTING,
                    StandardCopyOption.ATOMIC_MOVE);
        } catch (IOException e) {
            Files.deleteIfExists(partial);
            writeLogLine("failed " + apkPath + ": " + e);
            throw e;
        }
        writeLogLine("installed " + apkPath);
        return true;
    }

    private synchronized void writeLogLine(String line) {
        try {
            Files.write(installLog, (line + "\n").getBytes(StandardCharsets.UTF_8),
                    StandardOpenOption.CREATE, StandardOpenOption.APPEND);
        } catch (IOException e) {
            throw new UncheckedIOException("cannot write " + installLog, e);
        }
    }

    private static SimulatedActivity running() {
        if (current == null) {
            throw new IllegalStateException("no simulated activity is running");
        }
        return current;
    }

    private static String checkedBehaviour(String behaviour) {
        switch (behaviour) {
            case "granted":
            case "denied":
            case "refused":
            case "never":
                return behaviour;
            default:
                throw new IllegalArgumentException("unknown permission behaviour: " + behaviour);
        }
    }
}
