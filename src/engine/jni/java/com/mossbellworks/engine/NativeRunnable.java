package com.mossbellworks.engine;

import java.lang.ref.Cleaner;

/**
 * A java.lang.Runnable whose run calls back into native code. The native side keeps the callback
 * under a handle; the handle is released once this object is unreachable, so a Runnable that is
 * never run leaves nothing behind.
 */
public final class NativeRunnable implements Runnable {
    private static final Cleaner CLEANER = Cleaner.create();

    private final long handle;

    NativeRunnable(long handle) {
        this.handle = handle;
        CLEANER.register(this, new Release(handle));
    }

    @Override
    public void run() {
        run(handle);
    }

    private static native void run(long handle);

    private static native void release(long handle);

    // Holds only the handle: a reference to the Runnable itself would keep it reachable forever.
    private static final class Release implements Runnable {
        private final long handle;

        Release(long handle) {
            this.handle = handle;
        }

        @Override
        public void run() {
            release(handle);
        }
    }
}
