package com.quor.androidreader.jni;

import java.util.ArrayList;
import java.util.List;

/** A NativeError without the report method: reports must find nothing to call. */
public final class NativeError {
    public static volatile boolean throwOnReport = false;

    static {
        System.loadLibrary("QuorNative");
    }

    private NativeError() {}

    public static native void Init();

    public static List<Long> take() {
        return new ArrayList<>();
    }
}
