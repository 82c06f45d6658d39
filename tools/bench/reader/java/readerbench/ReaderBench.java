package readerbench;

import android.graphics.Bitmap;
import com.quor.androidreader.jni.ContentManager;
import com.quor.androidreader.jni.NativeError;

/**
 * Times the reader's calls from Java: OpenBook, GetPart from the cache and
 * from the book, and per page ConvertPage plus ImageSetBitmap at a
 * 1080 x 1920 box, with the copy's share of the page.
 * java readerbench.ReaderBench BOOK TEMPDIR [ROUNDS]
 */
public final class ReaderBench {
    static double ms(long t0) {
        return (System.nanoTime() - t0) / 1e6;
    }

    public static void main(String[] args) {
        String book = args[0], temp = args[1];
        int rounds = args.length > 2 ? Integer.parseInt(args[2]) : 5;
        NativeError.Init();
        ContentManager.Init();
        long t0 = System.nanoTime();
        for (int i = 0; i < rounds; i++) {
            ContentManager.OpenBook(book, temp);
            ContentManager.CloseBook();
        }
        System.out.printf("OpenBook + CloseBook: %.2f ms%n", ms(t0) / rounds);
        ContentManager.OpenBook(book, temp);
        int pages = ContentManager.GetNumberPages();
        t0 = System.nanoTime();
        for (int i = 0; i < 1000; i++) ContentManager.GetPart("/Documents/1/Pages/1.fpage");
        System.out.printf("GetPart, cache hit: %.1f us%n", ms(t0) * 1000 / 1000);
        t0 = System.nanoTime();
        for (int p = 1; p <= pages; p++) ContentManager.GetPart("/Documents/1/Pages/" + p + ".fpage");
        System.out.printf("GetPart, first read: %.1f us%n", ms(t0) * 1000 / Math.max(1, pages));
        double render = 0, copy = 0;
        int n = 0;
        for (int r = 0; r < rounds; r++) {
            for (int p = 0; p < pages; p++) {
                long a = System.nanoTime();
                ContentManager.ConvertPage(p, 1080, 1920, 1, 0, 0, 1, 0, 0, 1, 1);
                long b = System.nanoTime();
                Bitmap bm = new Bitmap(ContentManager.GetImageInfoWidth(), ContentManager.GetImageInfoHeight(),
                                       Bitmap.FORMAT_RGB_565);
                long c = System.nanoTime();
                ContentManager.ImageSetBitmap(bm);
                long d = System.nanoTime();
                ContentManager.ImageRelease();
                render += (b - a) / 1e6;
                copy += (d - c) / 1e6;
                n++;
            }
        }
        System.out.printf("ConvertPage: %.2f ms a page, ImageSetBitmap: %.2f ms (%.1f %% of the page)%n", render / n,
                          copy / n, 100 * copy / (render + copy));
        ContentManager.CloseBook();
    }
}
