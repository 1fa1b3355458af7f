# Disassembles DLL with OBJDUMP (objdump -d) and fails on any aligned 256-bit or 512-bit vector move
# to or from memory: the Windows stack is only 16-byte aligned, and GCC's AVX spills assume 32 bytes.
execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -d failed on ${DLL}")
endif()
string(REGEX MATCHALL "[^\n]*vmov(aps|apd|dqa|dqa32|dqa64) +[^\n]*[yz]mm[^\n]*\\([^\n]*" aligned "${dump}")
string(REGEX MATCHALL "[^\n]*vmov[a-z0-9]* +[^\n]*[yz]mm[^\n]*" wide "${dump}")
list(LENGTH wide count)
if(aligned)
  list(JOIN aligned "\n" text)
  message(FATAL_ERROR "aligned wide vector moves to or from memory:\n${text}")
endif()
message(STATUS "${count} wide vector moves, none of them aligned to memory")
