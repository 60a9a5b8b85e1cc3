# The Ulmar and BrannicNR families over their drivers, each bound from its own driver's handle.
target_sources(devbridge_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/UUlmarChip.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/UBrannicNRChip.cpp)
target_link_libraries(devbridge_core PUBLIC ulmar_records brannicnr_records)
target_link_libraries(Devbridge PRIVATE Ulmar BrannicNR)
