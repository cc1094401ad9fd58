# The Windows programs: installed side by side in one folder.
install(TARGETS lamspec strshow RUNTIME DESTINATION . COMPONENT programs)
