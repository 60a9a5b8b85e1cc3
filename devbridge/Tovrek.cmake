# The Tovrek family over its driver, bound from Tovrek.so's own handle (prefix Tovrek_).
target_sources(devbridge_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src/UTovrekChip.cpp)
target_link_libraries(devbridge_core PUBLIC tovrek_records)
target_link_libraries(Devbridge PRIVATE Tovrek)
