# Writes the host API reference and fails on any Doxygen warning, printing them (Doxygen itself only
# writes them to its log file), or when a page a host is sent to is missing.
# Run with -DDOXYGEN=… -DDOXYFILE=… -DWARNINGS=<its WARN_LOGFILE> -DHTML=<its HTML output>
# -DEXPECTED=<expected_pages.cmake: WP_DOCS_CLASSES, WP_DOCS_ENUMERATIONS, WP_DOCS_EXAMPLE_FILES>.
set(problems "")

# The configuration that makes an undocumented member a warning, and a warning a failure.
file(READ ${DOXYFILE} doxyfile)
foreach(setting "WARN_IF_UNDOCUMENTED += YES" "WARN_AS_ERROR += FAIL_ON_WARNINGS" "EXTRACT_ALL += NO")
  if(NOT doxyfile MATCHES "\n${setting}\n")
    string(APPEND problems "The Doxyfile lacks \"${setting}\".\n")
  endif()
endforeach()

file(REMOVE ${WARNINGS})
file(REMOVE_RECURSE ${HTML})
execute_process(COMMAND ${DOXYGEN} ${DOXYFILE} RESULT_VARIABLE result)
set(warnings "")
if(EXISTS ${WARNINGS})
  file(READ ${WARNINGS} warnings)
endif()
if(NOT result EQUAL 0 OR NOT warnings STREQUAL "")
  string(APPEND problems "The host API reference has warnings (Doxygen exit status ${result}):\n${warnings}\n")
endif()

# A page whose file is missing, or lacks `pattern`, is a problem named by `what`.
function(wp_require_page file pattern what)
  if(NOT EXISTS ${HTML}/${file})
    set(problems "${problems}No page for ${what} (${file}).\n" PARENT_SCOPE)
    return()
  endif()
  file(READ ${HTML}/${file} page)
  if(NOT page MATCHES "${pattern}")
    set(problems "${problems}The page of ${what} (${file}) lacks what it should show.\n" PARENT_SCOPE)
  endif()
endfunction()

include(${EXPECTED})
# The main page shows code (the embedding) and links the classes, the QML root view and the example host.
wp_require_page(index.html "class=\"fragment\".*href=\"classwp_1_1KTWatchPartyViewModel.html\"" "the main page")
wp_require_page(index.html "href=\"qml_KTWatchPartyView.html\"" "the main page's link to KTWatchPartyView")
wp_require_page(index.html "href=\"example_host.html\"" "the main page's link to the example host")
# Each class a host is sent to: its own documented page.
foreach(class IN LISTS WP_DOCS_CLASSES)
  if(EXISTS ${HTML}/structwp_1_1${class}.html)
    wp_require_page(structwp_1_1${class}.html "<div class=\"textblock\">" "wp::${class}")
  else()
    wp_require_page(classwp_1_1${class}.html "<div class=\"textblock\">" "wp::${class}")
  endif()
endforeach()
# The namespace, documented, with each enumeration documented on it.
wp_require_page(namespacewp.html "<div class=\"textblock\">" "the namespace wp")
foreach(enumeration IN LISTS WP_DOCS_ENUMERATIONS)
  wp_require_page(namespacewp.html "class=\"memtitle\">[^\n]*</span>${enumeration}</h2>" "the enumeration wp::${enumeration}")
endforeach()
# The QML root view: a page of its own naming every signal with its handler.
foreach(signal requestToGetJwtToken pressTermsAndConditionLink requestToShareInvite
               requiredToChangeMediaPlayerVolume requestForUserLogin requestToSendAnalyticsEvent
               requiredToFollowParty)
  string(SUBSTRING ${signal} 0 1 first)
  string(TOUPPER ${first} first)
  string(SUBSTRING ${signal} 1 -1 rest)
  wp_require_page(qml_KTWatchPartyView.html "</a>[ \n]*${signal}\\([^<]*</h2>[ \n]*<p >Handler <code>on${first}${rest}</code>"
                  "the signal ${signal} of the QML type KTWatchPartyView")
endforeach()
# The example host: every file of it shown as code.
foreach(file IN LISTS WP_DOCS_EXAMPLE_FILES)
  string(REPLACE "." "\\." escaped ${file})
  wp_require_page(example_host.html "</a>[ \n]*${escaped}</h1>[ \n]*<(div|pre) class=\"fragment\">"
                  "the example host's ${file}")
endforeach()

if(NOT problems STREQUAL "")
  message(FATAL_ERROR "${problems}")
endif()
