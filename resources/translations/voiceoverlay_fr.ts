<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>VoiceOverlay</name>
    <message>
        <source>Enter room name</source>
        <translation>Nom du salon</translation>
    </message>
    <message>
        <source>Input password</source>
        <translation>Saisir le mot de passe</translation>
    </message>
    <message>
        <source>Join</source>
        <translation>Rejoindre</translation>
    </message>
    <message>
        <source>Left Ctrl + Tab</source>
        <translation>Ctrl gauche + Tab</translation>
    </message>
</context>
</TS>
