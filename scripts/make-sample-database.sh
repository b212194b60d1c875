#!/usr/bin/env bash
# Writes the stand-in Shortcuts app's own database for the sample library:
# resources/sample-shortcuts/Shortcuts.sqlite, one ZSHORTCUT row per shortcut of library.json
# (dates are seconds since 1 January 2001 UTC), plus one deleted shortcut.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/resources/sample-shortcuts/Shortcuts.sqlite"
rm -f "$out" "$out-wal" "$out-shm"
sqlite3 "$out" <<'SQL'
create table ZSHORTCUT (
  Z_PK integer primary key, Z_ENT integer, Z_OPT integer,
  ZTOMBSTONED integer, ZHASUSERPROVIDEDNAMEORICON integer,
  ZCREATIONDATE timestamp, ZMODIFICATIONDATE timestamp, ZLASTRUNEVENTDATE timestamp,
  ZASSOCIATEDAPPBUNDLEIDENTIFIER varchar, ZNAME varchar, ZWORKFLOWID varchar);
insert into ZSHORTCUT (ZTOMBSTONED, ZHASUSERPROVIDEDNAMEORICON, ZCREATIONDATE, ZMODIFICATIONDATE,
                       ZLASTRUNEVENTDATE, ZASSOCIATEDAPPBUNDLEIDENTIFIER, ZNAME, ZWORKFLOWID) values
  (0, 0, 757400000.0, 780000000.5, 787000000.25, 'com.apple.weather', 'Morning Report', 'F5225F93-1E39-5C91-BB56-0DFAEE2B731C'),
  (0, 0, 757500000.0, 779000000.0, 786900000.0, 'com.apple.Health', 'Log Water', '139F1ED3-9C50-5A8B-B7E4-40C2214AD95C'),
  (0, 0, 758000000.0, 770000000.0, NULL, 'com.apple.mobiletimer', 'Focus Timer', 'B00694E0-A1B1-5E9F-ABDB-AB6445F415A3'),
  (null, 0, 759000000.0, 759000000.0, 785000000.0, NULL, 'Clipboard to Note', 'D9E904DE-7BBF-531A-86AE-85DD041CADCA'),
  (0, 0, 760000000.0, 775000000.0, NULL, '', 'Resize Images', '5BA4E1A7-E1E0-5454-971C-A891CAB8803C'),
  (0, 0, 761000000.0, 781000000.0, 786000000.0, 'com.apple.mobileslideshow', 'Backup Photos', '282B0D2C-C1E9-5500-B850-0AD16BBD7551'),
  (0, 0, 762000000.0, 762500000.0, 784000000.0, 'com.apple.Translate', 'Translate Text', '7188B0F7-E60A-5968-81B3-67D96CEED00E'),
  (0, 0, 763000000.0, 777000000.0, NULL, 'com.example.Radio', 'Focus Playlist', '8C93DF6E-CFC9-5AAF-95EA-C2D5F5146A73'),
  (0, 0, 764000000.0, 778000000.0, 786950000.0, 'com.apple.Home', 'Home Arrival', '13F0FCCA-6F9C-5FE8-961E-E27EC7ED6B26'),
  (0, 0, 765000000.0, 779500000.0, 786990000.0, 'com.apple.shortcuts', 'Good Night', 'F7687F72-3439-59F4-AB91-6F83DB1F1AA3'),
  (0, 0, 766000000.0, 780500000.0, 783000000.0, 'com.apple.Maps', 'Share Location', '2FA6EFA2-B873-5622-8598-DFD11B022D63'),
  (0, 1, 767000000.0, 782000000.0, 786995000.0, 'com.apple.mobilenotes', 'Daily Journal', 'A60B66FF-410D-5D71-B89E-0F482D9F16BE'),
  (1, 0, 700000000.0, 700000000.0, 700000000.0, 'com.apple.mobilesafari', 'Old Reading List', '0D1E7E00-0000-4000-8000-000000000000');
SQL
echo "wrote $out"
