package com.quor.androidreader.jni;

import java.util.ArrayList;
import java.util.List;

/** Receives the native side's error reports; records them and can throw. */
public final class NativeError {
    private static final List<Long> codes = new ArrayList<>();
    /** When set, each report throws after it is recorded. */
    public static volatile boolean throwOnReport = false;

    static {
        System.loadLibrary("QuorNative");
    }

    private NativeError() {}

    public static native void Init();

    public static String ReportNativeError(long code, int value) {
        synchronized (codes) {
            codes.add(code);
        }
        if (throwOnReport) throw new IllegalStateException("report " + code);
        return "error " + code;
    }

    public static String ReportNativeStatus(long code, int value) {
        return "status " + code;
    }

    /** The codes reported since the last call, in order. */
    public static List<Long> take() {
        synchronized (codes) {
            List<Long> out = new ArrayList<>(codes);
            codes.clear();
            return out;
        }
    }
}
