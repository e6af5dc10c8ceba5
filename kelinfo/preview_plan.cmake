# The preview's drawing arithmetic, without the graphics interface: compiled into kelinfo.dll
# with the modules' flags, and natively into the Linux thumbnailer, which draws what the control
# would and refuses what it refuses.
add_library(kelinfo_preview_plan STATIC ${CMAKE_CURRENT_LIST_DIR}/preview_plan.cpp)
target_include_directories(kelinfo_preview_plan PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(kelinfo_preview_plan PUBLIC drawing)
target_link_libraries(kelinfo_preview_plan PRIVATE tessary_module_flags)
tessary_warnings(kelinfo_preview_plan)
