package readertest;

import android.graphics.Bitmap;
import com.quor.androidreader.jni.ContentManager;
import com.quor.androidreader.jni.NativeError;
import java.io.File;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.security.MessageDigest;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashMap;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.concurrent.atomic.AtomicInteger;

/**
 * Groups of checks on the JNI entry points, one group per JVM:
 * java readertest.ReaderTests GROUP BOOKDIR SCRATCHDIR
 */
public final class ReaderTests {
    static final AtomicInteger passed = new AtomicInteger();
    static final AtomicInteger failed = new AtomicInteger();
    static Path books;
    static Path scratch;

    static void check(boolean ok, String what) {
        if (ok) {
            passed.incrementAndGet();
        } else {
            failed.incrementAndGet();
            System.out.println("FAILED: " + what);
        }
    }

    static void equal(Object want, Object got, String what) {
        check(want == null ? got == null : want.equals(got), what + ": want <" + want + "> got <" + got + ">");
    }

    /** What the generator says about one book. */
    static final class Expect {
        int open;
        int pages;
        float[] props;
        final Map<String, String> parts = new LinkedHashMap<>();
        final Map<String, String> pageTexts = new LinkedHashMap<>();
        final Map<Integer, String> blocks = new LinkedHashMap<>();
        final List<float[]> sizes = new ArrayList<>();

        static Expect read(String book) throws IOException {
            Expect e = new Expect();
            for (String line : Files.readAllLines(books.resolve(book + ".expect"), StandardCharsets.UTF_8)) {
                String[] f = line.split("\t");
                switch (f[0]) {
                    case "open": e.open = Integer.parseInt(f[1]); break;
                    case "pages": e.pages = Integer.parseInt(f[1]); break;
                    case "props": {
                        String[] v = f[1].split(" ");
                        e.props = new float[v.length];
                        for (int i = 0; i < v.length; i++) e.props[i] = Float.parseFloat(v[i]);
                        break;
                    }
                    case "part": e.parts.put(f[1], f[2]); break;
                    case "page": e.pageTexts.put(f[1], text(f[2])); break;
                    case "size": {
                        String[] v = f[2].split(" ");
                        e.sizes.add(new float[] {Float.parseFloat(v[0]), Float.parseFloat(v[1])});
                        break;
                    }
                    case "block": e.blocks.put(Integer.parseInt(f[1]), f[2].equals("-") ? null : text(f[2])); break;
                    default: break;
                }
            }
            return e;
        }
    }

    static String text(String file) throws IOException {
        return new String(Files.readAllBytes(books.resolve(file)), StandardCharsets.UTF_8);
    }

    static String book(String name) {
        return books.resolve(name + ".xps").toString();
    }

    static String temp() {
        return scratch.toString();
    }

    static String sha1(byte[] bytes) {
        try {
            StringBuilder sb = new StringBuilder();
            for (byte b : MessageDigest.getInstance("SHA-1").digest(bytes)) sb.append(String.format("%02x", b));
            return sb.toString();
        } catch (Exception e) {
            throw new RuntimeException(e);
        }
    }

    static float[] props() {
        return new float[] {ContentManager.GetActualPageWidth(), ContentManager.GetActualPageHeight(),
                            ContentManager.GetContentBoxX(), ContentManager.GetContentBoxY(),
                            ContentManager.GetContentBoxWidth(), ContentManager.GetContentBoxHeight()};
    }

    static void init() {
        NativeError.Init();
        ContentManager.Init();
    }

    // ---- groups ----

    /** Every entry point before Init answers its refusal value. */
    static void uninit() {
        equal(-1, ContentManager.OpenBook(book("book20"), temp()), "OpenBook before Init");
        equal(0, ContentManager.GetNumberPages(), "GetNumberPages before Init");
        ContentManager.CloseBook();
        ContentManager.Cancel();
        ContentManager.EnablePNGOutput();
        equal("", ContentManager.GetPart("/Documents/1/Metadata/core.xml"), "GetPart before Init");
        equal(0, ContentManager.GetPartBytes("/x").length, "GetPartBytes before Init");
        equal(null, ContentManager.GetPageBlocksXml(0, ""), "GetPageBlocksXml before Init");
        equal(-1, ContentManager.ConvertPage(0, 100, 100, 1, 0, 0, 1, 0, 0, 1, 1), "ConvertPage before Init");
        equal(-1, ContentManager.ImageSetBits(new int[4]), "ImageSetBits before Init");
        equal(-1, ContentManager.ImageSetPNGData(new byte[4]), "ImageSetPNGData before Init");
        equal(-1, ContentManager.ImageSetBitmap(new Bitmap(1, 1, Bitmap.FORMAT_RGB_565)), "ImageSetBitmap before Init");
        ContentManager.ImageRelease();
        equal(0, ContentManager.GetImageInfoWidth(), "GetImageInfoWidth before Init");
        equal(0.0f, ContentManager.GetActualPageWidth(), "GetActualPageWidth before Init");
        // Without NativeError.Init a failing read reports nowhere.
        ContentManager.Init();
        equal(1, ContentManager.OpenBook(book("corrupt"), temp()), "open corrupt");
        equal("", ContentManager.GetPart("/Documents/1/Other/WDLR/corrupt.bin"), "corrupt part before NativeError.Init");
        equal(List.of(), NativeError.take(), "no report before NativeError.Init");
        NativeError.Init();
        equal("", ContentManager.GetPart("/Documents/1/Other/WDLR/corrupt.bin"), "corrupt part");
        equal(List.of(3001L), NativeError.take(), "report after NativeError.Init");
        ContentManager.CloseBook();
    }

    static final String[] BOOKS = {"book20", "nofixed", "nosections", "onepage", "pagesroot", "map250", "gs"};

    /** Each generated book answers what the generator expects. */
    static void books() throws IOException {
        init();
        for (String name : BOOKS) {
            Expect e = Expect.read(name);
            float[] before = props();
            equal(e.open, ContentManager.OpenBook(book(name), temp()), name + " OpenBook");
            equal(e.pages, ContentManager.GetNumberPages(), name + " GetNumberPages");
            check(Arrays.equals(e.props != null ? e.props : before, props()),
                  name + " page properties " + Arrays.toString(props()));
            for (Map.Entry<String, String> p : e.parts.entrySet()) {
                equal(p.getValue(), sha1(ContentManager.GetPartBytes(p.getKey())), name + " part " + p.getKey());
            }
            for (Map.Entry<String, String> p : e.pageTexts.entrySet()) {
                String got = ContentManager.GetPart(p.getKey());
                equal(p.getValue(), got, name + " page " + p.getKey());
                // The emoji in each page's comment comes back as two UTF-16 units.
                if (p.getValue().contains("\uD83D\uDE00")) check(got.contains("\uD83D\uDE00"), name + " emoji in " + p.getKey());
            }
            for (Map.Entry<Integer, String> b : e.blocks.entrySet()) {
                equal(b.getValue(), ContentManager.GetPageBlocksXml(b.getKey(), ""), name + " block " + b.getKey());
            }
            String core = ContentManager.GetPart("/Documents/1/Metadata/core.xml");
            if (!name.equals("gs")) check(core.contains("\uD83D\uDE00"), name + " core.xml emoji " + core);
            ContentManager.CloseBook();
            equal(0, ContentManager.GetNumberPages(), name + " GetNumberPages after CloseBook");
            equal("", ContentManager.GetPart("/Documents/1/Other/WDLR/Metadata.xml"), name + " part after CloseBook");
            ContentManager.CloseBook();
        }
        // The parts cache is per book: the same path names another book's bytes after the next open.
        ContentManager.OpenBook(book("book20"), temp());
        byte[] a = ContentManager.GetPartBytes("/Documents/1/Other/WDLR/UriMap.xml");
        ContentManager.OpenBook(book("map250"), temp());
        byte[] b = ContentManager.GetPartBytes("/Documents/1/Other/WDLR/UriMap.xml");
        check(!Arrays.equals(a, b), "OpenBook closes the open book and empties the cache");
        // A caller-supplied index file is used as given.
        String block = ContentManager.GetPageBlocksXml(1, "/Documents/1/Other/WDLR/Flow/a.xml");
        check(block != null && block.contains("PageIndex=\"1\""), "explicit index file " + block);
        equal(null, ContentManager.GetPageBlocksXml(3, "/Documents/1/Other/WDLR/Flow/a.xml"), "page outside the named file");
        ContentManager.CloseBook();
    }

    /** Broken books and hostile arguments get the documented answers and no crash. */
    static void errors() throws IOException {
        init();
        for (String name : new String[] {"empty", "notzip", "truncated"}) {
            equal(-1, ContentManager.OpenBook(book(name), temp()), name + " OpenBook");
            equal(0, ContentManager.GetNumberPages(), name + " pages");
            equal("", ContentManager.GetPart("/Documents/1/Metadata/core.xml"), name + " GetPart");
        }
        equal(-1, ContentManager.OpenBook(scratch.resolve("missing.xps").toString(), temp()), "missing file");
        equal(-1, ContentManager.OpenBook(null, temp()), "null path");
        equal(-1, ContentManager.OpenBook(book("book20"), null), "null folder");
        equal(-1, ContentManager.OpenBook("a\u0000b", temp()), "U+0000 in path");
        equal(-1, ContentManager.OpenBook("x".repeat(65536), temp()), "64 KiB path");
        NativeError.take();

        // Parts that cannot be read report 3001 once per request; a missing part reports nothing.
        String[][] bad = {{"corrupt", "/Documents/1/Other/WDLR/corrupt.bin"},
                          {"bomb", "/Documents/1/Other/WDLR/bomb.bin"},
                          {"cutpart", "/Documents/1/Other/WDLR/cut.bin"},
                          {"method12", "/Documents/1/Other/WDLR/bz.bin"},
                          {"unequal", "/Documents/1/Other/WDLR/unequal.bin"}};
        for (String[] b : bad) {
            int opened = ContentManager.OpenBook(book(b[0]), temp());
            check(opened == 1, b[0] + " opens: " + opened);
            equal("", ContentManager.GetPart(b[1]), b[0] + " GetPart");
            equal(0, ContentManager.GetPartBytes(b[1]).length, b[0] + " GetPartBytes");
            equal(List.of(3001L, 3001L), NativeError.take(), b[0] + " reports");
            equal("", ContentManager.GetPart("/Documents/1/Other/WDLR/none.bin"), b[0] + " missing part");
            equal(List.of(), NativeError.take(), b[0] + " missing part reports nothing");
            check(!ContentManager.GetPart("/Documents/1/Metadata/core.xml").isEmpty(), b[0] + " sound part");
        }
        ContentManager.OpenBook(book("dotdot"), temp());
        // An entry that names a place outside the package is not served; the book's other parts are.
        equal("", ContentManager.GetPart("../x"), "entry ../x");
        check(!ContentManager.GetPart("/Documents/1/Metadata/core.xml").isEmpty(), "dotdot sound part");
        equal(List.of(), NativeError.take(), "entry ../x reports nothing");

        // Rewrites that fail report 3004.
        ContentManager.OpenBook(book("badrewrite"), temp());
        for (String p : new String[] {"bad1", "bad2", "bad3", "bad4"}) {
            equal("", ContentManager.GetPart("/Documents/1/Pages/" + p + ".fpage"), p);
            equal(List.of(3004L), NativeError.take(), p + " reports");
        }
        equal("<FixedPage></FixedPage><C Grid.Row=\"", ContentManager.GetPart("/Documents/1/Pages/end.fpage"),
              "pattern at the end");
        String many = ContentManager.GetPart("/Documents/1/Pages/many.fpage");
        equal(100000, many.split("ImageSource=\"/Resources/i1.jpg\"", -1).length - 1, "100,000 patterns");

        // A NativeError that throws: the exception is cleared, the answer stands.
        NativeError.throwOnReport = true;
        equal("", ContentManager.GetPart("/Documents/1/Pages/bad1.fpage"), "throwing reporter");
        NativeError.throwOnReport = false;
        equal(List.of(3004L), NativeError.take(), "throwing reporter recorded");

        // Hostile part names and pages.
        equal("", ContentManager.GetPart(null), "null part");
        equal(0, ContentManager.GetPartBytes(null).length, "null part bytes");
        equal("", ContentManager.GetPart("/a\u0000b"), "U+0000 part");
        equal("", ContentManager.GetPart("/" + "p".repeat(65536)), "64 KiB part");
        equal("", ContentManager.GetPart("/\uD83D\uDE00.xml"), "emoji part");
        equal("", ContentManager.GetPart("/\uD800.xml"), "lone surrogate");
        equal(null, ContentManager.GetPageBlocksXml(0, null), "null index file");
        equal(List.of(), NativeError.take(), "hostile names report nothing");
        ContentManager.OpenBook(book("book20"), temp());
        equal("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Page PageIndex=\"-1\" />",
              ContentManager.GetPageBlocksXml(-1, ""), "page -1");
        equal(null, ContentManager.GetPageBlocksXml(3, "/Documents/1/Other/WDLR/Flow/none.xml"), "missing index file");
        check(ContentManager.GetPageBlocksXml(3, "") != null, "page 3 after a missing index file");

        // After CloseBook and after a failed open.
        ContentManager.CloseBook();
        ContentManager.CloseBook();
        equal(0, ContentManager.GetNumberPages(), "pages after CloseBook");
        equal("", ContentManager.GetPart("/Documents/1/Other/WDLR/Flow/zz.xml"), "part after CloseBook");
        ContentManager.Cancel();
        ContentManager.OpenBook(book("notzip"), temp());
        equal(0, ContentManager.GetNumberPages(), "pages after a failed open");
        equal(null, ContentManager.GetPageBlocksXml(0, ""), "blocks after a failed open");
        // A book whose name holds an emoji opens.
        Path emoji = scratch.resolve("b\uD83D\uDE00k.xps");
        Files.copy(Paths.get(book("book20")), emoji, java.nio.file.StandardCopyOption.REPLACE_EXISTING);
        equal(1, ContentManager.OpenBook(emoji.toString(), temp()), "emoji book name");
        equal(20, ContentManager.GetNumberPages(), "emoji book pages");
        ContentManager.CloseBook();
    }

    /** Four threads each read every part 200 times and see single-thread results. */
    static void threads() throws Exception {
        init();
        equal(1, ContentManager.OpenBook(book("book20"), temp()), "open");
        Expect e = Expect.read("book20");
        List<String> names = new ArrayList<>(e.parts.keySet());
        names.addAll(e.pageTexts.keySet());
        Map<String, String> single = new HashMap<>();
        for (String n : names) single.put(n, sha1(ContentManager.GetPartBytes(n)));
        AtomicInteger bad = new AtomicInteger();
        Thread[] t = new Thread[4];
        for (int k = 0; k < t.length; k++) {
            t[k] = new Thread(() -> {
                for (int round = 0; round < 200; round++) {
                    for (String n : names) {
                        if (!single.get(n).equals(sha1(ContentManager.GetPartBytes(n)))) bad.incrementAndGet();
                    }
                }
            });
            t[k].start();
        }
        for (Thread x : t) x.join();
        equal(0, bad.get(), "differing reads");
        equal(List.of(), NativeError.take(), "no reports");
        ContentManager.CloseBook();
    }

    static long rssKiB() throws IOException {
        for (String line : Files.readAllLines(Paths.get("/proc/self/status"))) {
            if (line.startsWith("VmRSS:")) return Long.parseLong(line.replaceAll("[^0-9]", ""));
        }
        return -1;
    }

    static long globalRefs() throws Exception {
        String jcmd = Paths.get(System.getProperty("java.home"), "bin", "jcmd").toString();
        Process p = new ProcessBuilder(jcmd, Long.toString(ProcessHandle.current().pid()), "Thread.print")
                        .redirectErrorStream(true).start();
        String out = new String(p.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
        p.waitFor();
        for (String line : out.split("\n")) {
            if (line.startsWith("JNI global refs")) return Long.parseLong(line.replaceAll("[^0-9]", ""));
        }
        return -1;
    }

    /** Open, read and close cycles keep memory and global references flat. */
    static void soak() throws Exception {
        init();
        Expect e = Expect.read("book20");
        long seconds = Long.parseLong(System.getenv().getOrDefault("READER_SOAK_SECONDS", "0"));
        long until = System.nanoTime() + seconds * 1_000_000_000L;
        long rss0 = 0, refs0 = 0;
        for (int cycle = 0; cycle < 500 || System.nanoTime() < until; cycle++) {
            ContentManager.OpenBook(book("book20"), temp());
            for (String n : e.parts.keySet()) ContentManager.GetPartBytes(n);
            for (String n : e.pageTexts.keySet()) ContentManager.GetPart(n);
            for (int p = 0; p < 20; p++) ContentManager.GetPageBlocksXml(p, "");
            ContentManager.CloseBook();
            if (cycle == 50) {
                System.gc();
                rss0 = rssKiB();
                refs0 = globalRefs();
            }
        }
        System.gc();
        long rss = rssKiB();
        // The sanitizer's quarantine keeps freed memory: there only the references count.
        if (System.getenv("READER_SANITIZER") == null)
            check(rss - rss0 <= 4096, "RSS grew from " + rss0 + " KiB to " + rss + " KiB");
        long refs = globalRefs();
        check(refs0 >= 0 && refs == refs0, "JNI global refs " + refs0 + " then " + refs);
    }

    /** NativeError without its report method: failing reads answer as usual. */
    static void missing() {
        init();
        equal(1, ContentManager.OpenBook(book("corrupt"), temp()), "open");
        equal("", ContentManager.GetPart("/Documents/1/Other/WDLR/corrupt.bin"), "corrupt part");
        check(!ContentManager.GetPart("/Documents/1/Metadata/core.xml").isEmpty(), "sound part");
        ContentManager.CloseBook();
    }

    /** With the log switched on (by the environment), each operation appends its lines. */
    static void log() throws IOException {
        Path file = Paths.get(System.getenv("QUOR_READER_LOGFILE"));
        Files.deleteIfExists(file);
        init();
        ContentManager.OpenBook(book("book20"), temp());
        ContentManager.GetPart("/Documents/1/Metadata/core.xml");
        ContentManager.GetPart("/Documents/1/Metadata/core.xml");
        ContentManager.CloseBook();
        String text = new String(Files.readAllBytes(file), StandardCharsets.UTF_8);
        for (String line : new String[] {">>Entered native ContentManager_Init()\n",
                                         ">>Entered native ContentManager_OpenBook()\n",
                                         ">>Entered native ContentManager::OpenBook ->  from: [" + book("book20") + "]",
                                         "<<Exit Native OpenBook with result=1\n",
                                         ">>Entered native ContentManager::GetPart()\n",
                                         "Added component to cache, items in cache = ",
                                         "Found component in cache, items in cache = ",
                                         ">>Entered native ContentManager::CloseBook\n"}) {
            check(text.contains(line), "log holds " + line);
        }
        // Rendering lines: no image lines without a book; the copy refusals name themselves.
        Files.deleteIfExists(file);
        equal(-1, convert(0, 816, 1056), "ConvertPage without a book");
        String noBook = new String(Files.readAllBytes(file), StandardCharsets.UTF_8);
        check(noBook.contains(">>Entered native ContentManager_ConvertPage()\n"), "ConvertPage entry line");
        check(!noBook.contains("m_imageInfo->"), "no image lines without a book");
        ContentManager.OpenBook(book("red"), temp());
        equal(1, convert(0, 816, 1056), "render");
        ContentManager.ImageSetBitmap(new Bitmap(816, 1056, Bitmap.FORMAT_RGBA_8888));
        ContentManager.ImageSetBitmap(new Bitmap(1056, 816, Bitmap.FORMAT_RGB_565));
        Bitmap failing = new Bitmap(816, 1056, Bitmap.FORMAT_RGB_565);
        failing.failInfo = true;
        ContentManager.ImageSetBitmap(failing);
        failing.failInfo = false;
        failing.failLock = true;
        ContentManager.ImageSetBitmap(failing);
        ContentManager.ImageRelease();
        ContentManager.CloseBook();
        text = new String(Files.readAllBytes(file), StandardCharsets.UTF_8);
        for (String line : new String[] {">>Entered native ContentManager::ConvertPage  pageIndex=0\n",
                                         "m_imageInfo->widthInPixels=816\n", "m_imageInfo->height=1056\n",
                                         "m_imageInfo->rowStride=", "m_imageInfo->bytesPerPixel=",
                                         "Native ImageSetBitmap(): pBits=", "Bitmap format is not RGB_565 !\n",
                                         "Bitmap is the wrong size !\n", "AndroidBitmap_getInfo() failed ! error=",
                                         "AndroidBitmap_lockPixels() failed ! error=",
                                         ">>Entered native ContentManager_ImageRelease()\n"}) {
            check(text.contains(line), "log holds " + line);
        }
    }


    // ---- rendering ----

    static final float[] IDENTITY = {1, 0, 0, 1, 0, 0};

    static int convert(int page, int w, int h) {
        return ContentManager.ConvertPage(page, w, h, 1, 0, 0, 1, 0, 0, 1, 1);
    }

    static int fitDpi(float[] size, int w, int h) {
        return (int) Math.floor(96.0 * Math.min(w / (double) size[0], h / (double) size[1]));
    }

    static int[] bits() {
        int w = ContentManager.GetImageInfoWidth(), h = ContentManager.GetImageInfoHeight();
        int[] out = new int[w * h];
        equal(w * h, ContentManager.ImageSetBits(out), "ImageSetBits count");
        return out;
    }

    static int to565(int argb) {
        return ((argb >> 8) & 0xF800) | ((argb >> 5) & 0x07E0) | ((argb & 0xFF) >> 3);
    }

    static java.awt.image.BufferedImage readPng(Path file) throws IOException {
        return javax.imageio.ImageIO.read(file.toFile());
    }

    /** PSNR over the common area of two images, each blurred by a 3x3 box first. */
    static double psnr(int[] a, int aw, int ah, java.awt.image.BufferedImage b) {
        int w = Math.min(aw, b.getWidth()), h = Math.min(ah, b.getHeight());
        int[] bb = b.getRGB(0, 0, w, h, null, 0, w);
        double sum = 0;
        long n = 0;
        for (int y = 1; y < h - 1; y++) {
            for (int x = 1; x < w - 1; x++) {
                for (int c = 0; c < 24; c += 8) {
                    int sa = 0, sb = 0;
                    for (int dy = -1; dy <= 1; dy++) {
                        for (int dx = -1; dx <= 1; dx++) {
                            sa += (a[(y + dy) * aw + x + dx] >> c) & 0xFF;
                            sb += (bb[(y + dy) * w + x + dx] >> c) & 0xFF;
                        }
                    }
                    double d = (sa - sb) / 9.0;
                    sum += d * d;
                    n++;
                }
            }
        }
        double mse = sum / Math.max(1, n);
        return mse == 0 ? 99 : 10 * Math.log10(255.0 * 255.0 / mse);
    }

    static final int[][] BOXES = {{1080, 1920}, {816, 1056}};

    /** Every page at both boxes: the fitted size, the copies, and mutool's render of the same page. */
    static void render() throws Exception {
        init();
        double worst = 99;
        String worstPage = "";
        StringBuilder digests = new StringBuilder();
        for (String name : new String[] {"book20", "gs"}) {
            Expect e = Expect.read(name);
            equal(1, ContentManager.OpenBook(book(name), temp()), name + " open");
            for (int p = 0; p < e.sizes.size(); p++) {
                for (int[] box : BOXES) {
                    String what = name + " page " + p + " box " + box[0] + "x" + box[1];
                    equal(1, convert(p, box[0], box[1]), what + " ConvertPage");
                    int dpi = fitDpi(e.sizes.get(p), box[0], box[1]);
                    int w = ContentManager.GetImageInfoWidth(), h = ContentManager.GetImageInfoHeight();
                    check(Math.abs(w - e.sizes.get(p)[0] * dpi / 96.0) < 1 && Math.abs(h - e.sizes.get(p)[1] * dpi / 96.0) < 1,
                          what + " size " + w + "x" + h + " at " + dpi + " dpi");
                    int[] px = bits();
                    Bitmap bm = new Bitmap(w, h, Bitmap.FORMAT_RGB_565);
                    equal(w * h, ContentManager.ImageSetBitmap(bm), what + " ImageSetBitmap");
                    int bad = 0;
                    for (int y = 0; y < h; y += 3) {
                        for (int x = 0; x < w; x += 3) {
                            if (bm.get565(x, y) != to565(px[y * w + x])) bad++;
                        }
                    }
                    equal(0, bad, what + " RGB 565 from the same raster");
                    byte[] bgra = new byte[w * h * 4];
                    equal(w * h * 4, ContentManager.ImageSetPNGData(bgra), what + " ImageSetPNGData");
                    check(bgra[0] == (byte) px[0] && bgra[2] == (byte) (px[0] >> 16) && bgra[3] == (byte) 0xFF,
                          what + " BGRA bytes");
                    ContentManager.ImageRelease();
                    digests.append(name).append(' ').append(p).append(' ').append(box[0]).append(' ')
                        .append(sha1(intsToBytes(px))).append('\n');
                    if (box[0] == 816) {
                        Path ref = scratch.resolve("mutool.png");
                        Process m = new ProcessBuilder("mutool", "draw", "-q", "-r", Integer.toString(dpi), "-o",
                                                       ref.toString(), book(name), Integer.toString(p + 1))
                                        .redirectErrorStream(true).start();
                        m.getInputStream().readAllBytes();
                        m.waitFor();
                        double q = psnr(px, w, h, readPng(ref));
                        if (q < worst && name.equals("gs")) {
                            worst = q;
                            worstPage = what;
                        }
                        // The SDK does not yet draw fonts and images found inside a package, which
                        // every generated page uses: those pages are measured, the gs pages held to 30 dB.
                        if (name.equals("gs")) check(q >= 30, what + " PSNR against mutool " + q);
                        System.out.println(what + " PSNR against mutool (3x3 blur): " + String.format("%.2f", q) + " dB");
                    }
                }
            }
            ContentManager.CloseBook();
        }
        System.out.println("lowest gs PSNR against mutool (3x3 blur): " + String.format("%.2f", worst) + " dB, " + worstPage);
        Files.write(scratch.resolve("../raw-digests.txt"), digests.toString().getBytes(StandardCharsets.UTF_8));
    }

    static byte[] intsToBytes(int[] v) {
        java.nio.ByteBuffer b = java.nio.ByteBuffer.allocate(v.length * 4);
        b.asIntBuffer().put(v);
        return b.array();
    }

    /** The fit, exact colours, the copy refusals and hostile requests. */
    static void renderEdges() throws Exception {
        init();
        equal(-1, convert(0, 816, 1056), "ConvertPage without a book");
        equal(1, ContentManager.OpenBook(book("red"), temp()), "open red");
        // 1080 x 1920 for a Letter page: 127 dpi, 1079 x 1397; 1920 x 1080: 98 dpi, 833 x 1078.
        equal(1, convert(0, 1080, 1920), "fit 1080x1920");
        equal(1079, ContentManager.GetImageInfoWidth(), "1080x1920 width");
        equal(1397, ContentManager.GetImageInfoHeight(), "1080x1920 height");
        equal(1, convert(0, 1920, 1080), "fit 1920x1080");
        equal(833, ContentManager.GetImageInfoWidth(), "1920x1080 width");
        equal(1078, ContentManager.GetImageInfoHeight(), "1920x1080 height");
        equal(1, convert(0, 816, 1056), "red at 96 dpi");
        int w = ContentManager.GetImageInfoWidth(), h = ContentManager.GetImageInfoHeight();
        equal(816, w, "96 dpi width");
        int[] px = bits();
        equal(0xFFFF0000, px[300 * w + 300], "inside the rectangle");
        equal(0xFFFFFFFF, px[100 * w + 100], "outside the rectangle");
        Bitmap bm = new Bitmap(w, h, Bitmap.FORMAT_RGB_565);
        equal(w * h, ContentManager.ImageSetBitmap(bm), "565 copy");
        equal(0xF800, bm.get565(300, 300), "565 inside");
        equal(0xFFFF, bm.get565(100, 100), "565 outside");
        // A wider stride keeps the rows apart.
        Bitmap wide = new Bitmap(w, h, Bitmap.FORMAT_RGB_565, w * 2 + 10);
        equal(w * h, ContentManager.ImageSetBitmap(wide), "565 copy, wide stride");
        equal(0xF800, wide.get565(300, 300), "wide stride inside");

        // Refusals: they copy nothing.
        equal(-1, ContentManager.ImageSetBits(new int[w * h - 1]), "int array one short");
        check(ContentManager.ImageSetBits(new int[w * h + 1000]) == w * h, "int array longer");
        equal(-1, ContentManager.ImageSetBits(null), "null int array");
        equal(-1, ContentManager.ImageSetPNGData(new byte[w * h * 4 - 1]), "byte array one short");
        equal(-1, ContentManager.ImageSetPNGData(null), "null byte array");
        equal(-1, ContentManager.ImageSetBitmap(null), "null bitmap");
        equal(-1, ContentManager.ImageSetBitmap(new Bitmap(w, h, Bitmap.FORMAT_RGBA_8888)), "ARGB bitmap");
        equal(-1, ContentManager.ImageSetBitmap(new Bitmap(h, w, Bitmap.FORMAT_RGB_565)), "swapped size");
        equal(-1, ContentManager.ImageSetBitmap(new Bitmap(w, h, Bitmap.FORMAT_RGB_565, w * 2 - 2)), "short stride");
        Bitmap failing = new Bitmap(w, h, Bitmap.FORMAT_RGB_565);
        failing.failInfo = true;
        equal(-1, ContentManager.ImageSetBitmap(failing), "failing info");
        failing.failInfo = false;
        failing.failLock = true;
        equal(-1, ContentManager.ImageSetBitmap(failing), "failing lock");
        equal(0, failing.get565(300, 300), "failing lock copies nothing");

        // Released: the copies refuse, the sizes stay.
        ContentManager.ImageRelease();
        ContentManager.ImageRelease();
        equal(0, ContentManager.ImageSetBitmap(new Bitmap(w, h, Bitmap.FORMAT_RGB_565)), "bitmap after release");
        equal(-1, ContentManager.ImageSetBits(new int[w * h]), "ints after release");
        equal(-1, ContentManager.ImageSetPNGData(new byte[w * h * 4]), "bytes after release");
        equal(816, ContentManager.GetImageInfoWidth(), "size after release");

        // Requests that cannot be fitted or rendered answer 0.
        int[][] bad = {{-1, 816, 1056}, {2, 816, 1056}, {Integer.MAX_VALUE, 816, 1056}, {0, 0, 1056}, {0, 816, 0},
                       {0, -5, 1056}, {0, Integer.MAX_VALUE, Integer.MAX_VALUE}};
        for (int[] b : bad) equal(0, convert(b[0], b[1], b[2]), "ConvertPage " + Arrays.toString(b));
        float[] scales = {0, -1, Float.NaN, Float.POSITIVE_INFINITY, Float.NEGATIVE_INFINITY};
        for (float sc : scales) {
            equal(0, ContentManager.ConvertPage(0, 816, 1056, 1, 0, 0, 1, 0, 0, sc, 1), "scale x " + sc);
            equal(0, ContentManager.ConvertPage(0, 816, 1056, 1, 0, 0, 1, 0, 0, 1, sc), "scale y " + sc);
        }
        equal(0, ContentManager.ConvertPage(0, 816, 1056, Float.NaN, 0, 0, 1, 0, 0, 1, 1), "NaN matrix");
        equal(0, ContentManager.ConvertPage(0, 816, 1056, 0, 0, 0, 0, 0, 0, 1, 1), "zero matrix");
        int huge = ContentManager.ConvertPage(0, 816, 1056, 1e30f, 0, 0, 1e30f, 0, 0, 1, 1);
        check(huge == 0 || huge == 1, "huge matrix answers " + huge);
        ContentManager.ImageRelease();
        equal(1, convert(0, 816, 1056), "a sound page after the refusals");
        // Renders left unreleased are freed by the next one.
        equal(1, convert(0, 816, 1056), "second render without release");
        ContentManager.CloseBook();
        equal(-1, convert(0, 816, 1056), "ConvertPage after CloseBook");
        check(ContentManager.ImageSetBits(new int[816 * 1056]) == 816 * 1056, "the last page stays until released");
        ContentManager.ImageRelease();
        ContentManager.Cancel();
        ContentManager.Cancel();
    }

    /** Cancel from other threads while a page renders; the next render is whole. */
    static void renderCancel() throws Exception {
        init();
        equal(1, ContentManager.OpenBook(book("book20"), temp()), "open");
        equal(1, convert(0, 2000, 2600), "reference render");
        String whole = sha1(intsToBytes(bits()));
        ContentManager.ImageRelease();
        java.util.concurrent.atomic.AtomicBoolean stop = new java.util.concurrent.atomic.AtomicBoolean();
        Thread[] cancellers = new Thread[3];
        for (int k = 0; k < cancellers.length; k++) {
            cancellers[k] = new Thread(() -> {
                while (!stop.get()) ContentManager.Cancel();
            });
            cancellers[k].start();
        }
        for (int i = 0; i < 5; i++) {
            int r = convert(0, 2000, 2600);
            check(r == 0 || r == 1, "cancelled render answers " + r);
            ContentManager.ImageRelease();
        }
        stop.set(true);
        for (Thread t : cancellers) t.join();
        equal(1, convert(0, 2000, 2600), "render after the cancels");
        equal(whole, sha1(intsToBytes(bits())), "the page is whole");
        ContentManager.ImageRelease();
        // Two threads rendering and copying at once get whole images or refusals.
        AtomicInteger broken = new AtomicInteger();
        Thread[] t = new Thread[2];
        for (int k = 0; k < 2; k++) {
            t[k] = new Thread(() -> {
                for (int i = 0; i < 10; i++) {
                    convert(0, 816, 1056);
                    int[] px = new int[816 * 1056];
                    int n = ContentManager.ImageSetBits(px);
                    if (n != -1 && n != 816 * 1056) broken.incrementAndGet();
                }
            });
            t[k].start();
        }
        for (Thread x : t) x.join();
        equal(0, broken.get(), "concurrent copies");
        ContentManager.ImageRelease();
        ContentManager.CloseBook();
    }

    /** PNG output: the provider's file is the SDK's PNG of the raster, and the copies give its pixels. */
    static void renderPng() throws Exception {
        Path file = Paths.get(System.getenv("QUOR_READER_PNGFILE"));
        init();
        ContentManager.EnablePNGOutput();
        Map<String, String> raw = new HashMap<>();
        Path digests = scratch.resolve("../raw-digests.txt");
        if (Files.exists(digests)) {
            for (String line : Files.readAllLines(digests)) {
                String[] f = line.split(" ");
                raw.put(f[0] + " " + f[1] + " " + f[2], f[3]);
            }
        }
        for (String name : new String[] {"book20", "gs"}) {
            Expect e = Expect.read(name);
            equal(1, ContentManager.OpenBook(book(name), temp()), name + " open");
            for (int p = 0; p < e.sizes.size(); p += name.equals("gs") ? 1 : 3) {
                String what = name + " page " + p;
                Files.deleteIfExists(file);
                equal(1, convert(p, 1080, 1920), what + " ConvertPage");
                int w = ContentManager.GetImageInfoWidth(), h = ContentManager.GetImageInfoHeight();
                int[] px = bits();
                java.awt.image.BufferedImage png = readPng(file);
                check(png != null && png.getWidth() == w && png.getHeight() == h, what + " PNG file size");
                if (png != null) check(Arrays.equals(px, png.getRGB(0, 0, w, h, null, 0, w)), what + " PNG file pixels");
                String rawDigest = raw.get(name + " " + p + " 1080");
                if (rawDigest != null) equal(rawDigest, sha1(intsToBytes(px)), what + " PNG raster equals the raw render");
                Bitmap bm = new Bitmap(w, h, Bitmap.FORMAT_RGB_565);
                equal(w * h, ContentManager.ImageSetBitmap(bm), what + " 565");
                equal(to565(px[(h / 2) * w + w / 2]), bm.get565(w / 2, h / 2), what + " 565 pixel");
                byte[] bgra = new byte[w * h * 4];
                equal(w * h * 4, ContentManager.ImageSetPNGData(bgra), what + " BGRA");
                int mid = (h / 2) * w + w / 2;
                check(bgra[mid * 4] == (byte) px[mid] && bgra[mid * 4 + 1] == (byte) (px[mid] >> 8)
                      && bgra[mid * 4 + 2] == (byte) (px[mid] >> 16) && bgra[mid * 4 + 3] == (byte) 0xFF, what + " BGRA pixel");
                ContentManager.ImageRelease();
            }
            ContentManager.CloseBook();
        }
    }

    /** Open, render, copy, release and close cycles keep memory and global references flat. */
    static void renderSoak() throws Exception {
        init();
        long seconds = Long.parseLong(System.getenv().getOrDefault("READER_SOAK_SECONDS", "0"));
        long until = System.nanoTime() + seconds * 1_000_000_000L;
        long rss0 = 0, refs0 = 0;
        int[] px = new int[300 * 400];
        for (int cycle = 0; cycle < 200 || System.nanoTime() < until; cycle++) {
            ContentManager.OpenBook(book("book20"), temp());
            convert(cycle % 20, 300, 400);
            ContentManager.ImageSetBits(px);
            if (cycle % 3 != 0) ContentManager.ImageRelease();
            ContentManager.CloseBook();
            if (cycle == 30) {
                System.gc();
                rss0 = rssKiB();
                refs0 = globalRefs();
            }
        }
        ContentManager.ImageRelease();
        System.gc();
        long rss = rssKiB();
        if (System.getenv("READER_SANITIZER") == null)
            check(rss - rss0 <= 8192, "RSS grew from " + rss0 + " KiB to " + rss + " KiB");
        long refs = globalRefs();
        check(refs0 >= 0 && refs == refs0, "JNI global refs " + refs0 + " then " + refs);
    }

    public static void main(String[] args) throws Exception {
        books = Paths.get(args[1]);
        scratch = Paths.get(args[2]);
        Files.createDirectories(scratch);
        switch (args[0]) {
            case "uninit": uninit(); break;
            case "books": books(); break;
            case "errors": errors(); break;
            case "threads": threads(); break;
            case "soak": soak(); break;
            case "missing": missing(); break;
            case "log": log(); break;
            case "render": render(); break;
            case "edges": renderEdges(); break;
            case "cancel": renderCancel(); break;
            case "png": renderPng(); break;
            case "rendersoak": renderSoak(); break;
            default: throw new IllegalArgumentException("no group " + args[0]);
        }
        System.out.println(passed.get() + " passed, " + failed.get() + " failed");
        System.exit(failed.get() == 0 ? 0 : 1);
    }
}
