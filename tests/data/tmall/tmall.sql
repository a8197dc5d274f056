-- TMALL export fixture (loaded on top of the empty POS schema). Business day 2024/01/31, still running:
-- every check of the day has OPDate NULL until a test closes the day.
--
--   2401310012  10:05  cash 100 + pay type 2 50; over-collected 7 (Tax) without voucher; 25-char member
--   240131A013  11:20  pay type 1 300 + vouchers TM500 (-500) and TM100 (2 x -100); a kitchen-sent and a
--                      positive TM item that are no vouchers; a zero-amount invoice
--   2401310014  12:40  voided, pay type 3; voided invoice
--   2401310015  13:00  every amount NULL
--   2401310016  14:00  voided, pay type 9 (not defined); Tax 5 with nothing paid
--   2401310017  15:00  cash 0.5, pay type 3 19.5, pay type 4 (not defined) 80; Tax 2.5
--   12345       15:30  check number shorter than seven characters
--   24013100189 16:00  eleven characters: left out of incremental runs
--   2401310019  (open, no BillTime)
--   2401300020  a check of the day before
--   2401310021  23:30  changed after the cycle's check time

INSERT INTO xxCODE (CodeType, Code, Dscp, ProgCode) VALUES
    ('PAYTYPE',  '1', '信用卡', '03'),
    ('PAYTYPE',  '2', '禮券',   '11'),
    ('PAYTYPE',  '3', '悠遊卡', '05'),
    ('PAYTYPE',  '8', '代用券', '0064'),
    ('CARDTYPE', 'VISA',   'VISA',   '0003'),
    ('CARDTYPE', 'Master', 'Master', '0004');
INSERT INTO xxCODE (CodeType, Code, Dscp, ProgCode) VALUES ('PAYTYPE', '6', NULL, NULL);

INSERT INTO OCHECK (OPDate, CheckDate, CheckNo, BillTime, DelMark, CheckAmt, Tax, CashAmt, PayType,
                    PayAmt1, PayAmt2, PayAmt3, PayAmt4, VIPNo, ServID, POSID, UpdDate) VALUES
    (NULL, '2024-01-31', '2401310012', '10:05', '', 150, 7, 100, '', 0, 50, 0, 0,
     'M123456789012345678901234', '王小明', '02', '2024-01-31 10:05:30'),
    (NULL, '2024-01-31', '240131A013', '11:20', '', 300, 0, 0, '1', 300, 0, 0, 0,
     'V013', 'S013', '01', '2024-01-31 11:20:00'),
    (NULL, '2024-01-31', '2401310014', '12:40', 'X', 0, 0, 0, '3', 0, 0, 0, 0,
     '', 'S014', '01', '2024-01-31 12:40:00'),
    (NULL, '2024-01-31', '2401310015', '13:00', '', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,
     NULL, NULL, NULL, '2024-01-31 13:00:00'),
    (NULL, '2024-01-31', '2401310016', '14:00', 'X', 0, 5, 0, '9', 0, 0, 0, 0,
     'V016', '', '02', '2024-01-31 14:00:00'),
    (NULL, '2024-01-31', '2401310017', '15:00', '', 100, 2.5, 0.5, '3', 0, 0, 19.5, 80,
     'V017', '', '02', '2024-01-31 15:00:00'),
    (NULL, '2024-01-31', '12345', '15:30', '', 50, 0, 50, '', 0, 0, 0, 0,
     '', '', '01', '2024-01-31 15:30:00'),
    (NULL, '2024-01-31', '24013100189', '16:00', '', 60, 0, 60, '', 0, 0, 0, 0,
     '', '', '01', '2024-01-31 16:00:00'),
    (NULL, '2024-01-31', '2401310019', '', '', 80, 0, 0, '', 0, 0, 0, 0,
     '', '', '01', '2024-01-31 16:30:00'),
    ('2024-01-30', '2024-01-30', '2401300020', '20:00', '', 90, 0, 90, '', 0, 0, 0, 0,
     '', '', '01', '2024-01-31 09:00:00'),
    (NULL, '2024-01-31', '2401310021', '23:10', '', 40, 0, 40, '', 0, 0, 0, 0,
     '', '', '01', '2024-01-31 23:30:00');

INSERT INTO ORDERI (RefCheckNo, ItemCode, ItemName, Price, Qty, Amt, RefKPType) VALUES
    ('2401310012', 'C001', '咖啡',     150, 1, 150, 'B'),
    ('240131A013', 'N001', '牛肉麵',   1000, 1, 1000, 'K'),
    ('240131A013', 'TM500', '台茂禮券500', -500, 1, -500, ''),
    ('240131A013', 'TM100', '台茂禮券100', -100, 1, -100, ''),
    ('240131A013', 'TM100', '台茂禮券100', -100, 1, -100, ''),
    ('240131A013', 'TM900', '送廚折扣', -900, 1, -900, 'K'),
    ('240131A013', 'TMX1', '台茂加價', 100, 1, 100, ''),
    ('2401310017', 'C001', '咖啡',     100, 1, 100, 'B');

INSERT INTO INVOICE (CheckNo, InvNo, BNo, InvAmt, DelMark, CardType, Remark) VALUES
    ('2401310012', 'AB00000012', '12345678', 150, '', '', ''),
    ('240131A013', 'AB00000014', '', 0, '', '', ''),
    ('240131A013', 'AB00000013', '', 300, '', 'VISA', 'CARD4111111111111111'),
    ('2401310014', 'AB00000015', '', 200, 'x', '', ''),
    ('2401310017', 'AB00000017', '', NULL, '', '', ''),
    ('12345', 'AB00000018', '', 50, '', '', '');
