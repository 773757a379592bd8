package com.mossbellworks.test;

/** Static methods that exercise each kind of call the Java interop makes. */
public final class Probe {
    private Probe() {}

    public static String echo(String text) {
        return text;
    }

    public static String concat(String left, String right) {
        return left + right;
    }

    public static String nothing() {
        return null;
    }

    public static boolean isTrue(String text) {
        return "true".equals(text);
    }

    public static boolean fail(String message) {
        throw new IllegalStateException(message);
    }

    public static boolean isNull(Runnable runnable) {
        return runnable == null;
    }

    /** Runs the Runnable on the calling thread; what it throws goes to the caller. */
    public static boolean runHere(Runnable runnable) {
        runnable.run();
        return true;
    }

    /** Runs the Runnable on a new Java thread and waits for it; gives what it threw, or null. */
    public static String runOnJavaThread(Runnable runnable) throws InterruptedException {
        final String[] failure = new String[1];
        Thread thread = new Thread(() -> {
            try {
                runnable.run();
            } catch (RuntimeException e) {
                failure[0] = e.toString();
            }
        }, "probe");
        thread.start();
        thread.join();
        return failure[0];
    }

    /** The live threads of the main thread group, where attached native threads appear. */
    public static String threadCount() {
        return Integer.toString(Thread.activeCount());
    }

    /** Asks for a garbage collection and gives the cleaner a moment to release what it found. */
    public static boolean collect() throws InterruptedException {
        System.gc();
        Thread.sleep(10);
        return true;
    }
}
