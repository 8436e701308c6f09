<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>VoiceOverlay</name>
    <message>
        <source>Enter room name</source>
        <translation>Raumnamen eingeben</translation>
    </message>
    <message>
        <source>Input password</source>
        <translation>Passwort eingeben</translation>
    </message>
    <message>
        <source>Join</source>
        <translation>Beitreten</translation>
    </message>
    <message>
        <source>Left Ctrl + Tab</source>
        <translation>Strg links + Tab</translation>
    </message>
</context>
</TS>
