#include "platform/fs/volume.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/fs/testing/fs_test_folder.h"

namespace {

// A fake system: device files under dev/, label links under by-label/, a mount table.
class VolumeLabelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(folder_.Root().empty());
        for (const char* d : {"dev/sdb1", "dev/sdc1", "dev/sdd1"}) {
            folder_.Write(d, "");
        }
        std::filesystem::create_directories(folder_.Root() + "/by-label");
        plat::FsTestSetVolumeSources(folder_.Root() + "/mounts", folder_.Root() + "/by-label");
    }
    void TearDown() override { plat::FsTestSetVolumeSources("", ""); }

    void Label(const std::string& linkName, const std::string& device) {
        ASSERT_EQ(::symlink(("../dev/" + device).c_str(),
                            (folder_.Root() + "/by-label/" + linkName).c_str()),
                  0);
    }
    void Mounts(const std::string& table) { folder_.Write("mounts", table); }
    std::string Dev(const std::string& device) const { return folder_.Root() + "/dev/" + device; }

    TestFolder folder_;
};

TEST_F(VolumeLabelTest, NothingMountedOrNoLabelGivesNoRoot) {
    Mounts("proc /proc proc rw 0 0\n" + Dev("sdb1") + " /media/a ext4 rw 0 0\n");
    EXPECT_EQ(plat::FindVolumeByLabel("QVRT"), "");  // no label at all
    Label("OTHER", "sdb1");
    Label("QVRT", "sdc1");  // labelled, but its device is not mounted
    EXPECT_EQ(plat::FindVolumeByLabel("QVRT"), "");
    EXPECT_EQ(plat::FindVolumeByLabel(""), "");
    EXPECT_EQ(plat::FindVolumeByLabel(nullptr), "");
}

TEST_F(VolumeLabelTest, LabelMatchesWithoutCaseAndFirstMountWins) {
    Label("qvrt", "sdc1");
    Mounts("proc /proc proc rw 0 0\n" + Dev("sdb1") + " /media/a ext4 rw 0 0\n" + Dev("sdc1") +
           " /media/disc iso9660 ro 0 0\n" + Dev("sdc1") + " /mnt/again iso9660 ro 0 0\n");
    EXPECT_EQ(plat::FindVolumeByLabel("QVRT"), "\\media\\disc\\");
}

TEST_F(VolumeLabelTest, TwoLabelledVolumesGiveTheFirstInMountOrder) {
    Label("QVRT", "sdc1");
    Label("Qvrt", "sdd1");
    Mounts(Dev("sdd1") + " /media/copy ext4 rw 0 0\n" + Dev("sdc1") + " /media/disc ext4 rw 0 0\n");
    EXPECT_EQ(plat::FindVolumeByLabel("QVRT"), "\\media\\copy\\");
}

TEST_F(VolumeLabelTest, EscapesAreDecodedOnBothSides) {
    // udev writes a space in a label as \x20; the mount table writes one in a path as \040.
    Label("QVRT\\x20DISC", "sdb1");
    Mounts(Dev("sdb1") + " /media/my\\040disc ext4 rw 0 0\n");
    EXPECT_EQ(plat::FindVolumeByLabel("qvrt disc"), "\\media\\my disc\\");
}

TEST_F(VolumeLabelTest, MountPointThatIsNoCp932IsSkipped) {
    Label("QVRT", "sdb1");
    // U+00E9 has no CP932 form; the second mount of the same device has one.
    Mounts(Dev("sdb1") + " /media/caf\xc3\xa9 ext4 rw 0 0\n" + Dev("sdb1") +
           " /media/\xe3\x82\xbd ext4 rw 0 0\n");
    EXPECT_EQ(plat::FindVolumeByLabel("QVRT"), "\\media\\\x83\x5c\\");
}

}  // namespace
