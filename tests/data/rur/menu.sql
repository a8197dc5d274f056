-- Mode RUR menu update: the POS menu before the head office's product files are applied.
--   01#A001 拿鐵 exists (its price changes); 紅茶 and 紅茶40 are taken by other items (the new 紅茶 must move on).
INSERT INTO MENUTYPE (TypeNo, TypeName, FileDate) VALUES (901, '901類', '2024-01-01 08:00:00');

INSERT INTO MENUITEM (TypeNo, ItemNo, ItemName, ItemType, Price1, KPtype, OpenCode, ItemCode, Remark, FileDate)
VALUES
    (901, 1, '拿鐵',   'A', 60, 'K', 'Y', 'A001', '01#A001', '2024-01-01 08:00:00'),
    (1,   5, '紅茶',   'A', 30, 'K', 'Y', '9',    'X#9',     '2024-01-01 08:00:00'),
    (1,   6, '紅茶40', 'A', 40, 'K', 'Y', '8',    'X#8',     '2024-01-01 08:00:00');
