package android.graphics;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;

/** Stand-in for the platform bitmap: geometry, format and a direct pixel buffer in native byte order. */
public final class Bitmap {
    public static final int FORMAT_RGBA_8888 = 1;
    public static final int FORMAT_RGB_565 = 4;

    public int width;
    public int height;
    public int stride;
    public int format;
    public ByteBuffer pixels;
    /** Make the info or lock call fail. */
    public boolean failInfo;
    public boolean failLock;

    public Bitmap(int width, int height, int format) {
        this(width, height, format, width * (format == FORMAT_RGB_565 ? 2 : 4));
    }

    public Bitmap(int width, int height, int format, int stride) {
        this.width = width;
        this.height = height;
        this.format = format;
        this.stride = stride;
        this.pixels = ByteBuffer.allocateDirect(Math.max(1, stride * height)).order(ByteOrder.nativeOrder());
    }

    public int get565(int x, int y) {
        return pixels.getShort(y * stride + x * 2) & 0xFFFF;
    }
}
