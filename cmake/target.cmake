# The target build's programs (make target; the toolchain is
# cmake/arm-none-eabi.cmake), included by CMakeLists.txt once the core and
# the board port are defined:
# - fernlight.elf: the firmware image for the MAX32690 EvKit, the firmware's
#   entry (main.cpp), the core and the board port over the chip's drivers
#   (platform/max32690/), linked with the chip's memory map;
#   tools/size_report.py checks it against the goals.
# - oxbow.elf: the bare VM on the Cortex-M4 board that qemu-system-arm
#   emulates (-M mps2-an386), the oxbow front end over the test board's port
#   (ports/mps2/); the py test runs tests/py on it.

function(ox_arm_program name script)
    target_link_options(${name} PRIVATE -T${script} -Wl,-Map=${CMAKE_BINARY_DIR}/${name}.map
        -Wl,--print-memory-usage)
    set_target_properties(${name} PROPERTIES LINK_DEPENDS ${script})
endfunction()

set(OX_IMAGE_SCRIPT ${CMAKE_SOURCE_DIR}/platform/max32690/max32690.ld)
add_executable(fernlight.elf ${CMAKE_SOURCE_DIR}/main.cpp)
target_link_libraries(fernlight.elf PRIVATE oxcore ox_port_board)
# The small C library: the firmware takes little more than memcpy from it.
target_link_options(fernlight.elf PRIVATE --specs=nano.specs)
ox_arm_program(fernlight.elf ${OX_IMAGE_SCRIPT})
add_custom_command(TARGET fernlight.elf POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} -O binary fernlight.elf fernlight.bin
    COMMENT "Writing fernlight.bin")

# The emulated test board's port, shared by its programs.
set(OX_MPS2_SCRIPT ${CMAKE_SOURCE_DIR}/ports/mps2/mps2.ld)
add_library(ox_port_mps2 OBJECT ${OX_MPS2_PORT_SOURCES} ${CMAKE_SOURCE_DIR}/ports/host/port_memory.cpp
    ${CMAKE_SOURCE_DIR}/ports/host/port_drive.cpp)
target_link_libraries(ox_port_mps2 PUBLIC oxcore)
add_dependencies(ox_port_mps2 ox_genhdr)

add_executable(oxbow.elf ${OX_OXBOW_SOURCES})
target_link_libraries(oxbow.elf PRIVATE oxcore ox_port_mps2)
ox_arm_program(oxbow.elf ${OX_MPS2_SCRIPT})

# Checks of the processor context (non-local return, collector roots) on
# the emulated Cortex-M4.
add_executable(test_arm_context.elf ${CMAKE_SOURCE_DIR}/tests/target/test_arm_context.cpp)
target_link_libraries(test_arm_context.elf PRIVATE oxcore ox_port_mps2)
ox_arm_program(test_arm_context.elf ${OX_MPS2_SCRIPT})

enable_testing()
# The image within its flash and static RAM goals.
add_test(NAME image_size COMMAND python3 ${CMAKE_SOURCE_DIR}/tools/size_report.py $<TARGET_FILE:fernlight.elf>)
# No dynamic initialisers in the core and the board port as compiled for the chip.
add_test(NAME no_dynamic_init
    COMMAND python3 ${CMAKE_SOURCE_DIR}/tools/check_static_init.py --objdump arm-none-eabi-objdump
        $<TARGET_FILE:oxcore> $<TARGET_OBJECTS:ox_port_board>
    COMMAND_EXPAND_LISTS)

# The Python suite on the emulated Cortex-M4, against the same expectations
# as on the host. The library bundle is the host build's (compiled files are
# the same on every processor): oxbow finds it as "library" beside itself.
set(OX_HOST_BUILD_DIR ${CMAKE_SOURCE_DIR}/build/host CACHE PATH "the host build, whose library bundle the emulated suite uses")
find_program(OX_QEMU_SYSTEM_ARM qemu-system-arm)
if(OX_QEMU_SYSTEM_ARM)
    file(CREATE_LINK ${OX_HOST_BUILD_DIR}/library ${CMAKE_BINARY_DIR}/library SYMBOLIC)
    add_test(NAME arm_context COMMAND python3 ${CMAKE_SOURCE_DIR}/tools/oxbow_qemu.py --qemu ${OX_QEMU_SYSTEM_ARM}
        $<TARGET_FILE:test_arm_context.elf>)
    add_test(NAME py COMMAND python3 ${CMAKE_SOURCE_DIR}/tools/run_py_tests.py
        --launcher "python3 ${CMAKE_SOURCE_DIR}/tools/oxbow_qemu.py --qemu ${OX_QEMU_SYSTEM_ARM}"
        --oxbow $<TARGET_FILE:oxbow.elf> ${CMAKE_SOURCE_DIR}/tests/py)
else()
    message(STATUS "qemu-system-arm not found: the Python suite will not run on the emulated Cortex-M4")
endif()
