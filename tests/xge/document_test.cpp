// Document bracket, object-extent hooks and the start-up registrations.
#include <gtest/gtest.h>

#include <vector>

#include "color/lcms_ColorProfile.h"
#include "engine/XGE_Document.h"
#include "image/JPG_Image.h"
#include "image/PNG_Image.h"
#include "image/TIF_Image.h"
#include "image/XGE_ImageRegistry.h"
#include "io/File_UriSource.h"
#include "io/XGE_DataOutput.h"
#include "io/plugin_urisource.h"
#include "surface/RAW_Surface.h"
#include "xge_init.h"
#include "zip/ZipFile_UriSource.h"

namespace {

// Records the document and page calls it receives.
class CallSurface : public RAW_Surface {
  public:
    CallSurface() : RAW_Surface(4, 4, 8, 4, 0) {}
    // The comma operator logs the call first and then yields the status, so a refused start still
    // leaves a D in the log.
    XGE_STATUS StartDocument() override { return calls.push_back('D'), refuseStart; }
    XGE_STATUS EndDocument() override { return calls.push_back('d'), 0; }
    XGE_STATUS StartPage() override { return calls.push_back('P'), 0; }
    XGE_STATUS EndPage() override { return calls.push_back('p'), 0; }
    std::string calls;
    // Returned by StartDocument; any non-zero value makes the surface refuse the document.
    XGE_STATUS refuseStart = 0;
};

// The page number moves at EndPage, whether or not a StartPage came before it: starting at 5, one
// StartPage and two EndPage calls leave 7. With no surface attached, the calls still report
// success.
TEST(Document, WithoutSurfaceCountsPages) {
    XGE_Document doc;
    EXPECT_EQ(doc.surface, nullptr);
    EXPECT_EQ(doc.textList, nullptr);
    EXPECT_EQ(doc.StartDocument(5), 0);
    EXPECT_EQ(doc.pageNumber, 5);
    EXPECT_EQ(doc.StartPage(), 0);
    EXPECT_EQ(doc.EndPage(), 0);
    EXPECT_EQ(doc.EndPage(), 0);
    EXPECT_EQ(doc.pageNumber, 7);
    EXPECT_EQ(doc.EndDocument(), 0);
}

// EndPage clears the document's pointer to the text list but must not free it. The test deletes
// the list itself at the end, so a document that freed it too would cause a double delete.
TEST(Document, ForwardsToSurfaceAndDropsTextListAtPageEnd) {
    CallSurface s;
    XGE_Document doc;
    EXPECT_EQ(doc.SetSurface(&s), 0);
    XGE_List* list = XGE_NewTextList();
    ASSERT_NE(list, nullptr);
    doc.textList = list;
    EXPECT_EQ(doc.StartDocument(1), 0);
    doc.StartPage();
    doc.EndPage();
    EXPECT_EQ(doc.textList, nullptr);  // the owner keeps the list
    doc.EndDocument();
    // Capitals mark starts and small letters mark ends. The log is checked before the refused
    // start below adds another D.
    EXPECT_EQ(s.calls, "DPpd");
    EXPECT_EQ(doc.pageNumber, 2);
    delete list;

    // A surface that refuses the document leaves the page number alone.
    s.refuseStart = 3;
    // The surface's own code, 3, is not passed on: the document reports 1.
    EXPECT_EQ(doc.StartDocument(9), 1);
    EXPECT_EQ(doc.pageNumber, 2);
    doc.SetSurface(nullptr);
    EXPECT_EQ(doc.surface, nullptr);
}

// The answer is 2 for a point far from the registered pair and again for the origin after a
// release, so a caller must not read it as a real hit test.
TEST(Document, ObjectExtentHooksKeepNothing) {
    RegisterCurObjectExtent(1, 2);
    EXPECT_EQ(IsCurObjectInExtent(1e9f, -1e9f), 2);
    ResetCurObjectExtentIndex();
    ReleaseAllObjectExtents();
    EXPECT_EQ(IsCurObjectInExtent(0, 0), 2);
}

// Copies the payloads out in list order so that a test can compare the whole list at once. F must
// be the type the list really stores, because the cast from void* is not checked. A null list
// gives an empty vector.
template <typename F>
std::vector<F> Entries(const XGE_List* list) {
    std::vector<F> out;
    if (!list) return out;
    // GetNext takes the payload pointer that the previous step returned, so p serves as both the
    // cursor and the element.
    for (void* p = list->GetFirst(); p; p = list->GetNext(p)) out.push_back(*static_cast<F*>(p));
    return out;
}

// Comparing whole vectors catches a duplicate from the second xgeInit as well as a changed order,
// which decides the factory that is tried first.
TEST(Setup, TwiceLeavesOneEntryPerFactoryInSearchOrder) {
    EXPECT_EQ(xgeInit(), 0);
    EXPECT_EQ(xgeInit(), 0);
    using Uri = XGE_UriSourceFactory;
    EXPECT_EQ(Entries<Uri>(GetUriList()),
              (std::vector<Uri>{&ZipFile_UriSource::Create, &Plugin_UriSource::Create, &File_UriSource::Create}));
    using Out = XGE_DataOutputFactory;
    EXPECT_EQ(Entries<Out>(GetDataOutputList()),
              (std::vector<Out>{&Plugin_DataOutput::Create, &XGE_FileOutput::Create}));
    using Dec = XGE_ImageDecoderFactory;
    EXPECT_EQ(Entries<Dec>(GetImageDecoderList()),
              (std::vector<Dec>{&JPG_Image::Create, &PNG_Image::Create, &TIF_Image::Create}));
    // For the colour factories the test checks the count and the fromUri member, not the whole
    // record.
    const std::vector<XGE_CmsFactories> cms = Entries<XGE_CmsFactories>(GetCmsList());
    ASSERT_EQ(cms.size(), 1u);
    EXPECT_EQ(cms[0].fromUri, &lcms_ColorProfile::CreateFromUri);
}

}  // namespace
