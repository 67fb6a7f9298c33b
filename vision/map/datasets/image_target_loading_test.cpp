#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>

#include "testsupport/hostile_files.h"
#include "vision/base/free_image_for_the_run.h"
#include "vision/map/datasets/dataset_testing.h"
#include "vision/map/datasets/falvin_ir_resource_loader.h"
#include "vision/recognition/lzma_alone_coder.h"
#include "vision/recognition/runtime/nvmt_classification.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using testing::DatasetFolder;

bool isDecimal(const std::string& text) {
    if (text.empty()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(text[i])) && !(i == 0 && text[i] == '-')) return false;
    return true;
}

fs::path copyOfPicture(const DatasetFolder& folder, const std::string& picture, const std::string& as) {
    const auto source = norvaso::testing::skimageImage(picture);
    EXPECT_TRUE(source) << "python3-skimage's " << picture << " is missing";
    const fs::path target = folder / as;
    fs::create_directories(target.parent_path());
    if (source) fs::copy_file(*source, target, fs::copy_options::overwrite_existing);
    return target;
}

std::shared_ptr<DatasetBase> runtimeDataset(const fs::path& picture) {
    std::shared_ptr<DatasetBase> dataset;
    EXPECT_TRUE(FalvinIrResourceLoader::createNVCFromFile(picture.string(), dataset)) << picture;
    return dataset;
}

TEST(ImageTargetLoadingTest, CollectionFileLoadsUnderTheLoadersNameAndLeavesNoDecodedFile) {
    DatasetFolder folder;
    const fs::path file = testing::imageTargetCollectionFile(folder / "targets.nvc");
    const fs::path work = folder / "work";
    fs::create_directories(work);

    std::shared_ptr<DatasetBase> dataset;
    ASSERT_TRUE(FalvinIrResourceLoader::loadNVC(file.string(), work.string(), dataset));
    const auto* collection = dynamic_cast<const NVC*>(dataset.get());
    ASSERT_NE(collection, nullptr);
    EXPECT_EQ(dataset->getTargetsName(), (std::vector<std::string>{"astronaut", "coins"}));
    EXPECT_EQ(collection->getConfig().directory, work.string());
    EXPECT_TRUE(isDecimal(collection->getConfig().name)) << collection->getConfig().name;
    EXPECT_TRUE(fs::is_empty(work));
}

TEST(ImageTargetLoadingTest, ImagePathFallsBackToARuntimeDataset) {
    DatasetFolder folder;
    const fs::path picture = copyOfPicture(folder, "astronaut.png", "poster.png");
    std::shared_ptr<DatasetBase> dataset;
    ASSERT_TRUE(FalvinIrResourceLoader::loadNVC(picture.string(), folder.path().string(), dataset));
    const auto* runtime = dynamic_cast<const NVMTClassification*>(dataset.get());
    ASSERT_NE(runtime, nullptr);
    EXPECT_TRUE(runtime->useHE);
    EXPECT_EQ(dataset->getTargetsName(), std::vector<std::string>{"poster"});

    // Neither an image nor a collection: the run-time dataset that was tried is handed back.
    const fs::path text = folder / "notes.nvc";
    testing::writeFile(text, "neither\n");
    std::shared_ptr<DatasetBase> failed;
    EXPECT_FALSE(FalvinIrResourceLoader::loadNVC(text.string(), folder.path().string(), failed));
    ASSERT_NE(failed, nullptr);
    EXPECT_FALSE(failed->isGood());
}

TEST(ImageTargetLoadingTest, LoadsOutsideTheRootsAreRefused) {
    DatasetFolder folder;
    const auto outside = norvaso::testing::skimageImage("astronaut.png");
    ASSERT_TRUE(outside) << "python3-skimage's astronaut.png is missing";
    std::shared_ptr<DatasetBase> dataset;
    EXPECT_FALSE(FalvinIrResourceLoader::loadNVC(outside->string(), folder.path().string(), dataset));
    EXPECT_FALSE(FalvinIrResourceLoader::createNVCFromFile(outside->string(), dataset));
    EXPECT_FALSE(FalvinIrResourceLoader::createNVCFromFile("poster.png", dataset));
    EXPECT_EQ(dataset, nullptr);
}

// A folder threw out of the image read and ended the process; a FIFO held the caller for ever;
// a collection decoding beyond the limit was refused without a word.
TEST(ImageTargetLoadingTest, WhatIsNoCollectionFileFailsAtOnceAndSaysWhy) {
    DatasetFolder folder;
    const fs::path collection = testing::imageTargetCollectionFile(folder / "targets.nvc");
    const fs::path text = folder / "notes.nvc";
    testing::writeFile(text, "neither\n");
    struct Case {
        std::string what;
        fs::path path;
        std::string reason;
    };
    std::vector<Case> cases = {
        {"too large once decoded", collection,
         "Collection '" + collection.string() + "' not loaded: the collection could not be decoded (decoded size above the limit)"},
        {"neither a collection nor an image", text,
         "Collection '" + text.string() + "' not loaded: it is neither an image-target collection nor an image or a zip of images"},
    };
    for (const auto& [kind, path] : norvaso::testing::makeNonRegularFiles(folder.path(), "targets.nvc")) {
        if (kind == "device") continue;  // outside the roots
        cases.push_back({"a " + kind, path,
                         "Collection not loaded: '" + path.string() + "' is refused (" +
                             (kind == "folder" ? "Is a directory" : "Invalid argument") + ")"});
    }
    const std::uint64_t limit = lzmaDecodedSizeLimit();
    setLzmaDecodedSizeLimit(1000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::shared_ptr<DatasetBase> dataset;
        std::string failure;
        EXPECT_FALSE(FalvinIrResourceLoader::loadNVC(c.path.string(), folder.path().string(), dataset, &failure));
        EXPECT_EQ(failure, c.reason);
        EXPECT_FALSE(dataset != nullptr && dataset->isGood());
        std::shared_ptr<DatasetBase> built;
        EXPECT_FALSE(FalvinIrResourceLoader::createNVCFromFile(c.path.string(), built));
    }
    setLzmaDecodedSizeLimit(limit);
}

// The decoded file was left behind whenever its folder's name was long.
TEST(ImageTargetLoadingTest, NoDecodedFileStaysBehindWhateverTheFoldersLength) {
    DatasetFolder folder;
    const fs::path file = testing::imageTargetCollectionFile(folder / "targets.nvc");
    fs::path work = folder.path();
    while (work.string().size() < 1100) work /= std::string(200, 'w');
    fs::create_directories(work);
    for (int load = 0; load < 2; ++load) {
        std::shared_ptr<DatasetBase> dataset;
        ASSERT_TRUE(FalvinIrResourceLoader::loadNVC(file.string(), work.string(), dataset));
        EXPECT_TRUE(fs::is_empty(work));
    }
}

TEST(ImageTargetLoadingTest, MemoryAndStreamFormsReadTheCollection) {
    DatasetFolder folder;
    const std::string tar = testing::imageTargetCollectionTar();
    const std::string compressed = testing::readFile(testing::imageTargetCollectionFile(folder / "targets.nvc"));

    std::shared_ptr<DatasetBase> fromMemory;
    ASSERT_TRUE(FalvinIrResourceLoader::loadNVCFromMemory(reinterpret_cast<const std::uint8_t*>(compressed.data()),
                                                          static_cast<unsigned>(compressed.size()), "/work", fromMemory));
    EXPECT_EQ(fromMemory->size(), 2u);
    EXPECT_EQ(dynamic_cast<const NVC&>(*fromMemory).getConfig().directory, "/work");

    std::istringstream stream(tar);
    std::shared_ptr<DatasetBase> fromStream;
    ASSERT_TRUE(FalvinIrResourceLoader::loadNVCFromStream(stream, "/work", fromStream));
    EXPECT_EQ(fromStream->getTargetsName(), (std::vector<std::string>{"astronaut", "coins"}));

    std::shared_ptr<DatasetBase> untouched;
    EXPECT_FALSE(FalvinIrResourceLoader::loadNVCFromMemory(reinterpret_cast<const std::uint8_t*>(tar.data()),
                                                           static_cast<unsigned>(tar.size()), "/work", untouched));
    std::istringstream spent;
    spent.setstate(std::ios::failbit);
    EXPECT_FALSE(FalvinIrResourceLoader::loadNVCFromStream(spent, "/work", untouched));
    EXPECT_EQ(untouched, nullptr);
}

TEST(ImageTargetLoadingTest, MergingKeepsTheFirstTargetOfEachName) {
    DatasetFolder folder;
    const auto first = runtimeDataset(copyOfPicture(folder, "astronaut.png", "one/A.png"));
    const auto second = runtimeDataset(copyOfPicture(folder, "camera.png", "two/A.png"));
    const auto third = runtimeDataset(copyOfPicture(folder, "coffee.png", "three/B.png"));
    ASSERT_TRUE(first && second && third);

    const auto merged = FalvinIrResourceLoader::mergeDatasets({first, second, third});
    const auto* runtime = dynamic_cast<const NVMTClassification*>(merged.get());
    ASSERT_NE(runtime, nullptr);
    EXPECT_FALSE(runtime->useHE);
    EXPECT_EQ(merged->getTargetsName(), (std::vector<std::string>{"A", "B"}));
    const auto& firstEntries = dynamic_cast<const NVMTClassification&>(*first).entries;
    EXPECT_EQ(runtime->entries[0].model.get(), firstEntries[0].model.get());
    EXPECT_EQ(runtime->forest->imageCount(), 2u);

    std::shared_ptr<DatasetBase> collection;
    ASSERT_TRUE(FalvinIrResourceLoader::loadNVC(testing::imageTargetCollectionFile(folder / "t.nvc").string(),
                                                folder.path().string(), collection));
    EXPECT_EQ(FalvinIrResourceLoader::mergeDatasets({first, collection}), nullptr);
    EXPECT_EQ(FalvinIrResourceLoader::mergeDatasets({first, nullptr}), nullptr);
    EXPECT_EQ(FalvinIrResourceLoader::mergeDatasets({}), nullptr);
}

}  // namespace
}  // namespace ostrel
