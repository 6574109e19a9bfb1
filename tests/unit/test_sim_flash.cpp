// The simulated flash as the chip has it: erase to 0xFF, programming only
// clears bits (a program over bytes that were not erased is flagged and
// fails), writes across page boundaries, bounds, injected faults.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/flc.h"
#include "platform/sim/sim_flash.h"

namespace {

constexpr uint32_t kDrive = SIM_FLASH_DRIVE_START;
constexpr uint32_t kPage = MXC_FLASH_PAGE_SIZE;

std::vector<uint8_t> read(uint32_t address, uint32_t len) {
    std::vector<uint8_t> out(len);
    EXPECT_EQ(MXC_FLC_Read(address, out.data(), len), 0);
    return out;
}

class FlashTest : public ::testing::Test {
   protected:
    void SetUp() override { sim_flash_reset_memory(); }
};

TEST_F(FlashTest, ErasedFlashReadsOnesAndProgramsClearBits) {
    EXPECT_EQ(read(kDrive, 16), std::vector<uint8_t>(16, 0xff));
    const uint8_t data[4] = {0x12, 0x34, 0x56, 0x78};
    ASSERT_EQ(MXC_FLC_Write(kDrive + 3, sizeof(data), data), 0);
    std::vector<uint8_t> got = read(kDrive, 8);
    EXPECT_EQ(got, (std::vector<uint8_t>{0xff, 0xff, 0xff, 0x12, 0x34, 0x56, 0x78, 0xff}));
    // Programming zeros over programmed bytes only clears more bits: no erase needed.
    const uint8_t zeros[4] = {0x10, 0x00, 0x00, 0x00};
    EXPECT_EQ(MXC_FLC_Write(kDrive + 3, sizeof(zeros), zeros), 0);
    EXPECT_EQ(sim_flash_stats().unerased_programs, 0u);
}

TEST_F(FlashTest, AProgramWithoutAnEraseIsFlaggedAndLeavesTheAndOfBoth) {
    const uint8_t first[2] = {0x0f, 0xf0};
    const uint8_t second[2] = {0xff, 0x0f};
    ASSERT_EQ(MXC_FLC_Write(kDrive, 2, first), 0);
    EXPECT_NE(MXC_FLC_Write(kDrive, 2, second), 0);
    EXPECT_EQ(sim_flash_stats().unerased_programs, 1u);
    EXPECT_EQ(read(kDrive, 2), (std::vector<uint8_t>{0x0f, 0x00}));
    // After an erase the same program succeeds.
    ASSERT_EQ(MXC_FLC_PageErase(kDrive), 0);
    EXPECT_EQ(MXC_FLC_Write(kDrive, 2, second), 0);
    EXPECT_EQ(read(kDrive, 2), (std::vector<uint8_t>{0xff, 0x0f}));
    EXPECT_EQ(sim_flash_stats().unerased_programs, 1u);
}

TEST_F(FlashTest, AWriteAcrossAPageBoundaryChangesExactlyItsBytes) {
    // 1 KiB written across the boundary between the first two drive pages,
    // and into the main region's last page from the other side.
    for (uint32_t boundary : {kDrive + kPage, kDrive}) {
        std::vector<uint8_t> data(1024);
        for (size_t i = 0; i < data.size(); i++) {
            data[i] = static_cast<uint8_t>(i * 7 + 1);
        }
        uint32_t start = boundary - 512;
        ASSERT_EQ(MXC_FLC_Write(start, 1024, data.data()), 0);
        EXPECT_EQ(read(start, 1024), data);
        EXPECT_EQ(read(start - 64, 64), std::vector<uint8_t>(64, 0xff));
        EXPECT_EQ(read(start + 1024, 64), std::vector<uint8_t>(64, 0xff));
        // Erasing the page after the boundary leaves the one before it.
        ASSERT_EQ(MXC_FLC_PageErase(boundary), 0);
        EXPECT_EQ(read(boundary, 512), std::vector<uint8_t>(512, 0xff));
        EXPECT_EQ(read(start, 512), std::vector<uint8_t>(data.begin(), data.begin() + 512));
    }
}

TEST_F(FlashTest, AddressesOutsideTheFlashAreRefused) {
    uint8_t b = 0;
    EXPECT_NE(MXC_FLC_Read(MXC_FLASH_MEM_BASE - 1, &b, 1), 0);
    EXPECT_NE(MXC_FLC_Read(MXC_FLASH_MEM_BASE + MXC_FLASH_MEM_SIZE - 1, &b, 2), 0);
    EXPECT_EQ(MXC_FLC_Read(MXC_FLASH_MEM_BASE + MXC_FLASH_MEM_SIZE - 1, &b, 1), 0);
    EXPECT_NE(MXC_FLC_Write(MXC_FLASH_MEM_BASE + MXC_FLASH_MEM_SIZE, 1, &b), 0);
    EXPECT_NE(MXC_FLC_PageErase(MXC_FLASH_MEM_BASE + MXC_FLASH_MEM_SIZE), 0);
    EXPECT_NE(MXC_FLC_Write(0xfffffff0u, 0x20, &b), 0);  // wraps the address space
}

TEST_F(FlashTest, InjectedFaultsFailTheNextOperationsAndChangeNothing) {
    const uint8_t data[2] = {0x00, 0x11};
    // Two program faults on the drive's first page only.
    sim_flash_arm_program_fault(2, static_cast<int32_t>((kDrive - MXC_FLASH_MEM_BASE) / kPage));
    EXPECT_EQ(MXC_FLC_Write(kDrive + kPage, 2, data), 0);  // another page: not hit
    EXPECT_NE(MXC_FLC_Write(kDrive, 2, data), 0);
    EXPECT_NE(MXC_FLC_Write(kDrive + 100, 2, data), 0);
    EXPECT_EQ(read(kDrive, 2), std::vector<uint8_t>(2, 0xff));
    EXPECT_EQ(MXC_FLC_Write(kDrive, 2, data), 0);  // the faults are used up
    // An erase fault on any page.
    sim_flash_arm_erase_fault(1, -1);
    EXPECT_NE(MXC_FLC_PageErase(kDrive), 0);
    EXPECT_EQ(read(kDrive, 2), (std::vector<uint8_t>{0x00, 0x11}));
    EXPECT_EQ(MXC_FLC_PageErase(kDrive), 0);
    EXPECT_EQ(read(kDrive, 2), std::vector<uint8_t>(2, 0xff));
    sim_flash_stats_t stats = sim_flash_stats();
    EXPECT_EQ(stats.erases, 1u);
}

}  // namespace
