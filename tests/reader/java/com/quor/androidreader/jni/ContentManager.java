package com.quor.androidreader.jni;

/** The reader's native book object, as the Java reader declares it. */
public final class ContentManager {
    static {
        System.loadLibrary("QuorNative");
    }

    private ContentManager() {}

    public static native void Init();
    public static native int OpenBook(String bookPath, String tempDir);
    public static native int GetNumberPages();
    public static native void CloseBook();
    public static native void Cancel();
    public static native void EnablePNGOutput();

    public static native String GetPart(String path);
    public static native byte[] GetPartBytes(String path);
    public static native String GetPageBlocksXml(int page, String file);

    public static native int ConvertPage(int page, int width, int height, float m11, float m12, float m21,
                                         float m22, float dx, float dy, float scaleX, float scaleY);
    public static native int ImageSetBitmap(android.graphics.Bitmap bitmap);
    public static native int ImageSetBits(int[] pixels);
    public static native int ImageSetPNGData(byte[] bytes);
    public static native void ImageRelease();
    public static native int GetImageInfoWidth();
    public static native int GetImageInfoHeight();
    public static native int GetImageInfoRowStride();

    public static native float GetActualPageWidth();
    public static native float GetActualPageHeight();
    public static native float GetContentBoxX();
    public static native float GetContentBoxY();
    public static native float GetContentBoxWidth();
    public static native float GetContentBoxHeight();
}
