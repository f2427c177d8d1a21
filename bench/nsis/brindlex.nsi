; The peer installer of the benchmark: the same job as BrindlexSetup.exe, written
; for NSIS (x86-ansi). It installs one product file as Brindlex.exe into
; $PROGRAMFILES\Brindlex, writes install.log with the same records, the same three
; HKLM values, the Start-menu group with its link and the StartUp link with t.
; With /S it runs silently and takes every default; without, a user goes through
; its pages, and like ours it closes itself once the last question is answered.
;
;   makensis -DPRODUCT=/path/to/Brindlex.exe -DOUTFILE=/path/to/setup.exe \
;            -DCOMPRESSION=zlib|lzma-solid bench/nsis/brindlex.nsi

!ifndef PRODUCT
  !error "define PRODUCT, the product file to install"
!endif
!ifndef OUTFILE
  !error "define OUTFILE, the installer to write"
!endif
!ifndef COMPRESSION
  !define COMPRESSION zlib
!endif

Unicode false
!if "${COMPRESSION}" == "zlib"
  SetCompressor zlib
!else if "${COMPRESSION}" == "lzma-solid"
  SetCompressor /SOLID lzma
!else
  !error "COMPRESSION is zlib or lzma-solid, not ${COMPRESSION}"
!endif

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Brindlex"
!define PRODUCT_KEY "Software\Brindlex"

Name "Brindlex"
Caption "Brindlex installation"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES\Brindlex"
RequestExecutionLevel admin
ShowInstDetails nevershow
AutoCloseWindow true
XPStyle off

; The same choices as the one dialog of ours: the directory and the two toggles.
Page components
Page directory
Page instfiles

Var Log

; One record of install.log, with a CR LF line end as text mode writes it.
!macro LogLine TEXT
  FileWrite $Log "${TEXT}$\r$\n"
!macroend

!macro LogRegistryValue KEY VALUE NAME
  !insertmacro LogLine "RegDB Key: ${KEY}"
  !insertmacro LogLine "RegDB Val: ${VALUE}"
  !insertmacro LogLine "RegDB Name: ${NAME}"
  !insertmacro LogLine "RegDB Root: 2"
!macroend

Section "-Brindlex"
  SetOutPath "$INSTDIR"
  File "/oname=Brindlex.exe" "${PRODUCT}"

  ; The start line carries the UTC date and time as month/day/year hour:minute.
  System::Call '*(&i2, &i2, &i2, &i2, &i2, &i2, &i2, &i2) p .r0'
  System::Call 'kernel32::GetSystemTime(p r0)'
  System::Call '*$0(&i2 .r1, &i2 .r2, &i2, &i2 .r3, &i2 .r4, &i2 .r5)'
  System::Free $0
  IntOp $1 $1 % 100
  IntFmt $1 "%.2d" $1
  IntFmt $2 "%.2d" $2
  IntFmt $3 "%.2d" $3
  IntFmt $4 "%.2d" $4
  IntFmt $5 "%.2d" $5

  ClearErrors
  FileOpen $Log "$INSTDIR\install.log" w
  IfErrors 0 +2
    MessageBox MB_OK "Can't write installation log, $\nuninstall will not be possible." /SD IDOK
  !insertmacro LogLine "***  Installation Started $2/$3/$1 $4:$5  ***"
  !insertmacro LogLine "Title: Brindlex Installation"
  !insertmacro LogLine "Made Dir: $INSTDIR"
  !insertmacro LogLine "File Copy: $INSTDIR\Brindlex.exe"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Brindlex"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Brindlex.exe" u'
  !insertmacro LogRegistryValue "${UNINSTALL_KEY}" "Brindlex" "DisplayName"
  !insertmacro LogRegistryValue "${UNINSTALL_KEY}" "$INSTDIR" "UninstallString"
  !insertmacro LogRegistryValue "${PRODUCT_KEY}" "$INSTDIR" "Path"
  WriteRegStr HKLM "${PRODUCT_KEY}" "Path" "$INSTDIR"
SectionEnd

Section "Add icons to start menu."
  GetFullPathName /SHORT $0 "$INSTDIR\Brindlex.exe"
  !insertmacro LogLine "Icon Group: Brindlex"
  !insertmacro LogLine "Icon Name: Brindlex"
  FileWrite $Log "Icon Cmd: $0"
  CreateDirectory "$SMPROGRAMS\Brindlex"
  CreateShortcut "$SMPROGRAMS\Brindlex\Brindlex.lnk" "$INSTDIR\Brindlex.exe"
SectionEnd

Section "Load Brindlex on Windows startup"
  CreateShortcut "$SMSTARTUP\Brindlex.lnk" "$INSTDIR\Brindlex.exe" "t"
SectionEnd

Section "-Done"
  FileClose $Log
  MessageBox MB_YESNO "Installation completed!$\n$\nRun Brindlex?" /SD IDNO IDNO done
    Exec '"$INSTDIR\Brindlex.exe"'
  done:
SectionEnd
