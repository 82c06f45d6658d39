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
            default: throw new IllegalArgumentException("no group " + args[0]);
        }
        System.out.println(passed.get() + " passed, " + failed.get() + " failed");
        System.exit(failed.get() == 0 ? 0 : 1);
    }
}
